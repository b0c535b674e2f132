// Synthetic half-hourly year: weather drawn day by day with persistence,
// then, record by record, radiation, the energy balance and GPP derived from
// that weather. Every value is rounded to the decimals it is printed with
// before anything else is derived from it, so the fluxes are consistent
// with the numbers in the file (the energy balance closes to the last digit).
#include "synthetic_year.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/air_properties.h"

namespace fluxcanopy {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRecordsPerDay = 48;
constexpr int kDaysPerYear = 365;
constexpr int kGrowthWindow = 30 * kRecordsPerDay;  // records averaged into T_growth

// Radiation.
constexpr double kSolarConstant = 1367.0;         // W m-2
constexpr double kClearSkyTransmissivity = 0.82;  // -- per air mass
constexpr double kMinimumSineElevation = 0.03;    // --, caps the air mass near the horizon
constexpr double kPhotonsPerJoule = 2.1;          // umol J-1, PPFD per W m-2 of global radiation
constexpr double kStefanBoltzmann = 5.670367e-8;  // W m-2 K-4
constexpr double kSurfaceEmissivity = 0.98;       // --
constexpr double kMinimumSkyEmissivity = 0.72;    // --, floor of the clear-sky emissivity

// Climate of the site (interior Alaska): seasonal cycle of air temperature.
constexpr double kAnnualMeanTemperature = -2.8;  // degree C
constexpr double kSeasonalAmplitude = 19.0;      // K, half the July-January difference
constexpr double kColdestDay = 18.0;             // day of year

constexpr double kMeanPressure = 995.0;  // hPa at 166 m
constexpr double kMeanCO2 = 410.0;       // ppm

// Canopy.
constexpr double kDisplacementFraction = 0.67;   // d / h
constexpr double kRoughnessFraction = 0.1;       // z0 / h
constexpr double kWinterLAI = 0.5;               // m2 m-2, evergreen needles and understory
constexpr double kSummerLAI = 2.5;               // m2 m-2
constexpr double kMaximumConductance = 0.018;    // m s-1, canopy conductance at LAI 2.5
constexpr double kResidualConductance = 0.0003;  // m s-1, cuticle, soil and snow
constexpr double kLightHalfSaturation = 300.0;   // umol m-2 s-1
constexpr double kDeficitScale = 5.0;            // g kg-1, deficit halving the conductance
constexpr double kQuantumYield = 0.012;          // umol CO2 umol-1 photons per unit LAI
constexpr double kMaximumAssimilation = 7.0;     // umol m-2 s-1 per unit LAI

// Small deterministic generator (splitmix64) with its own uniform and normal
// transforms, so the file is the same on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Standard normal by the Box-Muller transform.
  double normal() {
    const double u1 = 1.0 - uniform();  // (0, 1], so the logarithm is finite
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
  }
  // Integer in [0, n).
  int below(int n) { return static_cast<int>(uniform() * n); }

 private:
  std::uint64_t state_;
};

double clamp(double x, double low, double high) { return std::min(std::max(x, low), high); }

double round_to(double x, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

// Position of the sun at local standard time `hour` (h) of `day_of_year`
// (Spencer 1971 series for the declination, equation of time and orbital
// eccentricity).
struct SunPosition {
  double sine_elevation;  // --
  double solar_hour;      // h, local apparent solar time
  double eccentricity;    // --, (mean distance / distance)^2
};

SunPosition sun_position(int day_of_year, double hour, const SyntheticSite& site) {
  const double g = 2.0 * kPi * (day_of_year - 1) / 365.0;
  const double declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
                             0.006758 * std::cos(2 * g) + 0.000907 * std::sin(2 * g) -
                             0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);  // rad
  const double equation_of_time =
      229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));  // min
  const double solar_hour =
      hour + (4.0 * (site.longitude - site.standard_meridian) + equation_of_time) / 60.0;
  const double hour_angle = kPi / 12.0 * (solar_hour - 12.0);  // rad
  const double latitude = site.latitude * kPi / 180.0;
  const double sine_elevation = std::sin(latitude) * std::sin(declination) +
                                std::cos(latitude) * std::cos(declination) * std::cos(hour_angle);
  const double eccentricity = 1.00011 + 0.034221 * std::cos(g) + 0.00128 * std::sin(g) +
                              0.000719 * std::cos(2 * g) + 0.000077 * std::sin(2 * g);
  return {sine_elevation, solar_hour, eccentricity};
}

// 1 in mid-January, 0 in mid-July.
double winterness(double day_of_year) {
  return 0.5 * (1.0 + std::cos(2.0 * kPi * (day_of_year - kColdestDay) / kDaysPerYear));
}

double seasonal_temperature(double day_of_year) {
  return kAnnualMeanTemperature -
         kSeasonalAmplitude * std::cos(2.0 * kPi * (day_of_year - kColdestDay) / kDaysPerYear);
}

// Leaf area: the evergreen winter value plus a deciduous and understory
// part that leafs out in late May and senesces in September.
double leaf_area_index(double day_of_year) {
  const double green = 1.0 / (1.0 + std::exp(-0.12 * (day_of_year - 145.0))) /
                       (1.0 + std::exp(0.09 * (day_of_year - 265.0)));
  return kWinterLAI + (kSummerLAI - kWinterLAI) * green;
}

// Fraction of snow cover, from the seasonal temperature.
double snow_cover(double day_of_year) {
  return clamp((1.0 - seasonal_temperature(day_of_year)) / 3.0, 0.0, 1.0);
}

// Excess-resistance factor B(LAI) of the heat transfer, the same polynomial
// the data preparation uses for ga_h = 1 / (B/u* + 1/ga).
double excess_resistance_factor(double lai) {
  const double b = 8.9667 + 16.127 * lai - 36.403 * lai * lai + 27.343 * std::pow(lai, 3) -
                   9.9967 * std::pow(lai, 4) + 1.8013 * std::pow(lai, 5) - 0.128 * std::pow(lai, 6);
  return std::max(b, 1.0);
}

// Fraction (0..1) of the soil thawed enough for the trees to take up water,
// from the growth temperature (degree C): none below -1, all above 5.
double soil_thaw(double T_growth) { return clamp((T_growth + 1.0) / 6.0, 0.0, 1.0); }

// Net radiation (W m-2) from the incoming PPFD (umol m-2 s-1): net shortwave
// plus the longwave balance, with the Brutsaert (1975) clear-sky emissivity
// raised by clouds and a surface that warms in the sun and cools under a
// clear night sky. Ta in degree C, RH in %, cloud and snow as fractions.
double net_radiation(double ppfd, double Ta, double RH, double cloud, double snow) {
  const double shortwave = ppfd / kPhotonsPerJoule * (1.0 - (0.09 + 0.16 * snow));  // W m-2
  const double vapour_pressure = RH / 100.0 * air::saturation_vapour_pressure(Ta);  // hPa
  const double air_kelvin = Ta + air::kZeroCelsius;
  const double clear_emissivity =
      std::max(kMinimumSkyEmissivity, 1.24 * std::pow(vapour_pressure / air_kelvin, 1.0 / 7.0));
  const double sky_emissivity =
      clear_emissivity + (1.0 - clear_emissivity) * 0.9 * std::pow(cloud, 1.5);
  const double surface_kelvin =
      air_kelvin + 0.01 * shortwave - (shortwave < 5.0 ? 2.0 * (1.0 - cloud) : 0.0);
  const double longwave_in = sky_emissivity * kStefanBoltzmann * std::pow(air_kelvin, 4);
  const double longwave_out = kSurfaceEmissivity * kStefanBoltzmann * std::pow(surface_kelvin, 4) +
                              (1.0 - kSurfaceEmissivity) * longwave_in;
  return shortwave + longwave_in - longwave_out;
}

// Canopy conductance (m s-1) in the multiplicative form of Jarvis (1976):
// light (PPFD, umol m-2 s-1), specific humidity deficit (g kg-1), air
// temperature (degree C) and the thaw of the soil, judged by the growth
// temperature (degree C); `noise` is a multiplicative scatter factor.
double canopy_conductance(double ppfd, double deficit, double Ta, double T_growth, double lai,
                          double noise) {
  const double light = ppfd / (ppfd + kLightHalfSaturation);
  const double dryness = 1.0 / (1.0 + deficit / kDeficitScale);
  const double warmth = clamp(1.0 - std::pow((Ta - 20.0) / 22.0, 2), 0.0, 1.0);
  const double thaw = soil_thaw(T_growth);
  return kResidualConductance +
         kMaximumConductance * lai / kSummerLAI * light * dryness * warmth * thaw * noise;
}

// Gross primary production (umol m-2 s-1): a rectangular hyperbola of light
// per unit leaf area times a temperature response and the soil thaw.
double gross_primary_production(double ppfd, double Ta, double T_growth, double lai, double noise) {
  const double light_use =
      kQuantumYield * ppfd * kMaximumAssimilation / (kQuantumYield * ppfd + kMaximumAssimilation);
  const double warmth = clamp(1.0 - std::pow((Ta - 18.0) / 20.0, 2), 0.0, 1.0);
  return lai * light_use * warmth * soil_thaw(T_growth) * noise;
}

// Latent heat flux (W m-2) by the Penman-Monteith equation written in the
// humidity units of the data preparation (slope and deficit in g kg-1, the
// psychrometric constant as air::psychrometric_constant gives it), so that
// the data preparation's inversion of H and LE gives `gc` back. Available
// energy in W m-2, conductances in m s-1, deficit in g kg-1.
double penman_monteith(double available, double deficit, double Ta, double Pa, double ga_h,
                       double gc) {
  const double s = air::saturation_slope(Ta, Pa);
  const double gamma = air::psychrometric_constant(Ta, Pa);
  const double rho = air::air_density(Ta, Pa, false);
  return (s * available + rho * air::kSpecificHeatAir * deficit * ga_h) /
         (s + gamma * (1.0 + ga_h / gc));
}

// Weather of one day: the slowly varying part that persists from day to day.
struct DailyWeather {
  double cloud;              // --, 0 clear .. 1 overcast
  double temperature;        // degree C, daily mean
  double temperature_range;  // K, half the diurnal range
  double humidity_target;    // g kg-1, specific humidity the air relaxes to
  double wind;               // m s-1, daily mean at the measurement height
  double pressure;           // hPa
};

std::vector<DailyWeather> draw_daily_weather(int days, Random& random) {
  std::vector<DailyWeather> weather(days);
  double cloud_state = random.normal();
  double temperature_state = random.normal();
  double wind_state = random.normal();
  double pressure_state = random.normal();
  for (int j = 0; j < days; ++j) {
    const double doy = j % kDaysPerYear + 1;
    const double w = winterness(doy);
    // AR(1) states with unit variance: persistence of clouds, warm and cold
    // spells, windy periods and pressure systems.
    cloud_state = 0.6 * cloud_state + 0.8 * random.normal();
    temperature_state = 0.75 * temperature_state + 0.6614378277661477 * random.normal();
    wind_state = 0.5 * wind_state + 0.8660254037844386 * random.normal();
    pressure_state = 0.8 * pressure_state + 0.6 * random.normal();

    DailyWeather& day = weather[j];
    day.cloud = 1.0 / (1.0 + std::exp(-(1.6 * cloud_state + 0.3 * (1.0 - w))));
    // Clouds warm winter days (less radiative cooling) and cool summer days.
    day.temperature = seasonal_temperature(doy) + (3.5 + 0.5 * w) * temperature_state +
                      (day.cloud - 0.5) * (6.0 * w - 4.0 * (1.0 - w));
    day.temperature_range = (1.0 + 5.5 * (1.0 - w)) * (1.0 - 0.55 * day.cloud);
    day.wind = (1.75 - 0.45 * w) * std::exp(0.4 * wind_state);
    day.pressure = kMeanPressure + 7.0 * pressure_state - 4.0 * (day.cloud - 0.5);
    // Night-time relative humidity: 82-96 % in winter; in the continental
    // summer clear days bring dry air (afternoons near 30 %), clouds moist air.
    const double night_humidity = 0.84 + 0.12 * day.cloud - 0.18 * (1.0 - w) * (1.0 - day.cloud);
    day.humidity_target =
        night_humidity *
        air::saturation_humidity(day.temperature - day.temperature_range, day.pressure);
  }
  return weather;
}

// Rain events (mm per half-hour): wet days are mostly cloudy summer days,
// with one or two showers of 1 to 6 hours.
std::vector<double> draw_precipitation(const std::vector<DailyWeather>& weather, Random& random) {
  const int n = static_cast<int>(weather.size()) * kRecordsPerDay;
  std::vector<double> precip(n, 0.0);
  for (int j = 0; j < static_cast<int>(weather.size()); ++j) {
    const double w = winterness(j % kDaysPerYear + 1);
    const double wet_probability = (0.08 + 0.30 * (1.0 - w)) * (0.3 + 1.4 * weather[j].cloud);
    if (random.uniform() >= wet_probability) continue;
    const int events = random.uniform() < 0.4 ? 2 : 1;
    const double mean_intensity = 0.1 + 0.45 * (1.0 - w);  // mm per half-hour
    for (int e = 0; e < events; ++e) {
      const int start = j * kRecordsPerDay + random.below(kRecordsPerDay);
      const int duration = 2 + random.below(11);
      for (int r = start; r < std::min(start + duration, n); ++r) {
        const double amount = -mean_intensity * std::log(1.0 - random.uniform());
        precip[r] = round_to(precip[r] + std::max(amount, 0.1), 1);
      }
    }
  }
  return precip;
}

// One record, every value already rounded to its printed decimals.
struct Record {
  double doy;       // day, decimal day of year at the end of the half-hour
  double U;         // m s-1
  double PPFD_in;   // umol m-2 s-1
  double PPFD_out;  // umol m-2 s-1
  double Ta;        // degree C
  double RH;        // %
  double Precip;    // mm per half-hour
  double Pa;        // hPa
  double CO2;       // ppm
  double Rn;        // W m-2
  double G;         // W m-2
  double ustar;     // m s-1
  double H;         // W m-2
  double LE;        // W m-2
  double GPP;       // umol m-2 s-1
  double T_growth;  // degree C
  double fAPAR;     // --
  double LAI;       // m2 m-2
  bool RH_missing = false;
  bool ustar_missing = false;
  bool H_missing = false;
  bool LE_missing = false;
  bool GPP_missing = false;
};

// First-order relaxation of `state` towards `target` with a time constant of
// `records` half-hours, so day-to-day changes carry over smoothly.
void relax(double& state, double target, double records) { state += (target - state) / records; }

std::vector<Record> simulate(const SyntheticYearOptions& options, Random& random) {
  const SyntheticSite& site = options.site;
  const int days = std::max(options.days, 0);
  const std::vector<DailyWeather> weather = draw_daily_weather(days, random);
  const std::vector<double> precip = draw_precipitation(weather, random);

  const double displacement = kDisplacementFraction * site.canopy_height;  // m
  const double roughness = kRoughnessFraction * site.canopy_height;        // m
  const double log_profile = std::log((site.measurement_height - displacement) / roughness);

  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(days) * kRecordsPerDay);
  double temperature_base = days > 0 ? weather[0].temperature : 0.0;         // degree C
  double temperature_range = days > 0 ? weather[0].temperature_range : 0.0;  // K
  double humidity = days > 0 ? weather[0].humidity_target : 0.0;             // g kg-1
  double pressure = days > 0 ? weather[0].pressure : kMeanPressure;          // hPa
  double cloud_noise = 0.0;                                                  // --
  double wind_noise = 0.0;                                                   // --
  std::vector<long long> centi_temperatures;  // Ta in 0.01 degree C, summed exactly
  long long window_sum = 0;

  for (int j = 0; j < days; ++j) {
    const DailyWeather& day = weather[j];
    const int day_of_year = j % kDaysPerYear + 1;
    for (int k = 0; k < kRecordsPerDay; ++k) {
      const int r = j * kRecordsPerDay + k;
      Record rec{};
      rec.doy = day_of_year + (k + 1) / static_cast<double>(kRecordsPerDay);
      const double hour = (k + 0.5) * 24.0 / kRecordsPerDay;  // middle of the half-hour, h
      const double doy_now = day_of_year + hour / 24.0;
      const SunPosition sun = sun_position(day_of_year, hour, site);
      const double w = winterness(doy_now);
      const double snow = snow_cover(doy_now);
      const bool raining = precip[r] > 0.0;

      // Clouds: the day's cover plus persistent half-hourly variation.
      cloud_noise = 0.92 * cloud_noise + 0.3919183588453085 * random.normal();
      double cloud = clamp(day.cloud + 0.15 * cloud_noise, 0.0, 1.0);
      if (raining) cloud = std::max(cloud, 0.9);

      // Global radiation: clear sky by air mass, reduced by clouds.
      double global = 0.0;  // W m-2
      if (sun.sine_elevation > 0.0) {
        const double air_mass = 1.0 / std::max(sun.sine_elevation, kMinimumSineElevation);
        global = kSolarConstant * sun.eccentricity * sun.sine_elevation *
                 std::pow(kClearSkyTransmissivity, air_mass) * (1.0 - 0.7 * std::pow(cloud, 1.5));
      }
      rec.PPFD_in = round_to(kPhotonsPerJoule * global, 1);
      rec.PPFD_out = round_to((0.04 + 0.12 * snow) * rec.PPFD_in, 1);

      // Air temperature: smoothed daily mean plus a diurnal wave peaking
      // at 15 h solar time.
      relax(temperature_base, day.temperature, 16.0);
      relax(temperature_range, day.temperature_range, 16.0);
      const double diurnal = std::cos(2.0 * kPi * (sun.solar_hour - 15.0) / 24.0);
      rec.Ta = round_to(temperature_base + temperature_range * diurnal, 2);

      relax(pressure, day.pressure, 24.0);
      rec.Pa = round_to(pressure + 0.4 * std::cos(4.0 * kPi * (sun.solar_hour - 10.0) / 24.0), 1);

      // Specific humidity changes slowly, so relative humidity falls as the
      // air warms during the day; rain saturates the air.
      relax(humidity, day.humidity_target, 12.0);
      double rh = 100.0 * humidity / air::saturation_humidity(rec.Ta, rec.Pa) + random.normal();
      if (raining) rh = std::max(rh, 96.0 + 3.0 * random.uniform());
      rec.RH = round_to(clamp(rh, 10.0, 100.0), 1);
      rec.Precip = precip[r];

      // Wind, stronger in the afternoon when the boundary layer mixes, and
      // the friction velocity of the neutral log profile over the canopy.
      wind_noise = 0.8 * wind_noise + 0.6 * random.normal();
      const double mixing = 0.35 * (1.0 - w) * std::cos(2.0 * kPi * (sun.solar_hour - 14.0) / 24.0);
      rec.U =
          round_to(clamp(day.wind * (1.0 + mixing) * std::exp(0.2 * wind_noise), 0.15, 10.0), 2);
      const double ustar = air::kVonKarman * rec.U / log_profile * (1.0 + 0.07 * random.normal());
      rec.ustar = round_to(std::max(ustar, 0.02), 3);

      // Leaf area and the fraction of absorbed PAR of a canopy with an
      // extinction coefficient of 0.5.
      rec.LAI = round_to(leaf_area_index(doy_now), 2);
      rec.fAPAR = round_to(1.0 - std::exp(-0.5 * rec.LAI), 3);

      // Growth temperature: mean Ta of the 30 days ending with this record.
      const long long centi = std::llround(rec.Ta * 100.0);
      centi_temperatures.push_back(centi);
      window_sum += centi;
      if (static_cast<int>(centi_temperatures.size()) > kGrowthWindow)
        window_sum -= centi_temperatures[centi_temperatures.size() - 1 - kGrowthWindow];
      const long long count =
          std::min<long long>(static_cast<long long>(centi_temperatures.size()), kGrowthWindow);
      rec.T_growth = round_to(static_cast<double>(window_sum) / count / 100.0, 2);

      // CO2: seasonal drawdown by the boreal forests and night-time build-up
      // of respired CO2 under a stable boundary layer, largest at dawn.
      const double green = (rec.LAI - kWinterLAI) / (kSummerLAI - kWinterLAI);
      const double co2 =
          kMeanCO2 + 7.0 * std::cos(2.0 * kPi * (doy_now - 130.0) / kDaysPerYear) +
          (1.0 + 10.0 * green) * std::cos(2.0 * kPi * (sun.solar_hour - 5.0) / 24.0) +
          0.5 * random.normal();
      rec.CO2 = round_to(co2, 1);

      rec.Rn = round_to(net_radiation(rec.PPFD_in, rec.Ta, rec.RH, cloud, snow), 1);
      // Soil heat flux: a small share of Rn, smaller under the insulating snow.
      rec.G = round_to((0.06 - 0.04 * snow) * rec.Rn, 1);

      const double deficit =
          air::saturation_humidity(rec.Ta, rec.Pa) * (1.0 - rec.RH / 100.0);  // g kg-1
      const double gc = canopy_conductance(rec.PPFD_in, deficit, rec.Ta, rec.T_growth, rec.LAI,
                                           std::exp(0.1 * random.normal()));

      // Aerodynamic conductance for heat as the data preparation forms it.
      const double ga = rec.ustar * rec.ustar / std::max(rec.U, 0.1);  // m s-1
      const double ga_h = 1.0 / (excess_resistance_factor(rec.LAI) / rec.ustar + 1.0 / ga);

      // LE from Penman-Monteith; H closes the energy balance to the printed
      // tenth of a W m-2.
      const double le = penman_monteith(rec.Rn - rec.G, deficit, rec.Ta, rec.Pa, ga_h, gc);
      const long long rn_tenths = std::llround(rec.Rn * 10.0);
      const long long g_tenths = std::llround(rec.G * 10.0);
      const long long le_tenths = std::llround(le * 10.0);
      rec.LE = le_tenths / 10.0;
      rec.H = (rn_tenths - g_tenths - le_tenths) / 10.0;

      const double gpp_noise = std::max(0.0, 1.0 + 0.08 * random.normal());
      rec.GPP = round_to(
          gross_primary_production(rec.PPFD_in, rec.Ta, rec.T_growth, rec.LAI, gpp_noise), 2);

      records.push_back(rec);
    }
  }
  return records;
}

// Short instrument gaps: in the turbulent fluxes, GPP, the friction velocity
// and, once a year, in the humidity. The number of gaps grows with the length
// of the period (rounded to whole gaps per year of 365 days).
void punch_gaps(std::vector<Record>& records, int days, Random& random) {
  const int n = static_cast<int>(records.size());
  auto gaps = [&](int per_year, int shortest, int longest, auto mark) {
    const int count = (per_year * days + kDaysPerYear / 2) / kDaysPerYear;
    for (int i = 0; i < count; ++i) {
      const int length = shortest + random.below(longest - shortest + 1);
      if (length > n) return;
      const int start = random.below(n - length + 1);
      for (int r = start; r < start + length; ++r) mark(records[r]);
    }
  };
  gaps(4, 1, 8, [](Record& rec) { rec.LE_missing = true; });
  gaps(2, 1, 8, [](Record& rec) { rec.H_missing = true; });
  // Sonic anemometer failures lose both fluxes.
  gaps(3, 2, 10, [](Record& rec) { rec.H_missing = rec.LE_missing = true; });
  gaps(5, 2, 12, [](Record& rec) { rec.GPP_missing = true; });
  gaps(6, 1, 6, [](Record& rec) { rec.ustar_missing = true; });
  gaps(1, 3, 6, [](Record& rec) { rec.RH_missing = true; });
}

void append_value(std::string& out, double value, int decimals, bool missing) {
  if (missing) {
    out += "#N/A";
  } else {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    // A value rounded to zero prints without a minus sign.
    const char* text = buffer;
    if (buffer[0] == '-' && std::strtod(buffer, nullptr) == 0.0) ++text;
    out += text;
  }
}

}  // namespace

std::string make_synthetic_year(const SyntheticYearOptions& options) {
  Random random(options.seed);
  std::vector<Record> records = simulate(options, random);
  punch_gaps(records, std::max(options.days, 0), random);

  std::string out;
  out.reserve(records.size() * 100 + 400);
  out += "DOY,U,PPFD_in,PPFD_out,Ta,RH,Precip,Pa,CO2,Rn,G,ustar,H,LE,GPP,T_growth,fAPAR,LAI,flag\n";
  out +=
      "day of year,m s-1,umol m-2 s-1,umol m-2 s-1,degC,%,mm per half-hour,hPa,ppm,W m-2,W m-2,"
      "m s-1,W m-2,W m-2,umol m-2 s-1,degC,-,m2 m-2,-\n";
  for (const Record& rec : records) {
    const struct {
      double value;
      int decimals;
      bool missing;
    } cells[] = {
        {rec.doy, 7, false},       {rec.U, 2, false},           {rec.PPFD_in, 1, false},
        {rec.PPFD_out, 1, false},  {rec.Ta, 2, false},          {rec.RH, 1, rec.RH_missing},
        {rec.Precip, 1, false},    {rec.Pa, 1, false},          {rec.CO2, 1, false},
        {rec.Rn, 1, false},        {rec.G, 1, false},           {rec.ustar, 3, rec.ustar_missing},
        {rec.H, 1, rec.H_missing}, {rec.LE, 1, rec.LE_missing}, {rec.GPP, 2, rec.GPP_missing},
        {rec.T_growth, 2, false},  {rec.fAPAR, 3, false},       {rec.LAI, 2, false},
    };
    for (const auto& cell : cells) {
      append_value(out, cell.value, cell.decimals, cell.missing);
      out += ',';
    }
    out += "0\n";  // flag
  }
  return out;
}

}  // namespace fluxcanopy
