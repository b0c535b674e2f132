#include "io/flux_data_reader.h"

#include <gtest/gtest.h>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

using testing::TempDir;

constexpr const char* kHeader =
    "DOY,U,PPFD_in,PPFD_out,Ta,RH,Precip,Pa,CO2,Rn,G,ustar,H,LE,GPP,T_growth,fAPAR,LAI,flag\n"
    "d,m s-1,x,x,degC,%,mm,hPa,ppm,W,W,m s-1,W,W,u,degC,-,m2,-\n";
constexpr const char* kRecord =
    "1.0208333,2.5,800,40,15.5,60,0,1000,400,300,20,0.4,100,150,10,12,0.5,2.2,3\n";

FluxDataSet read_text(const std::string& text) {
  TempDir dir;
  FluxDataSet flux;
  EXPECT_TRUE(read_flux_data(dir.write("met.csv", text), flux));
  return flux;
}

TEST(ReadFluxData, MapsFieldsByPositionAndDerivesEc) {
  const FluxDataSet flux = read_text(std::string(kHeader) + kRecord);
  ASSERT_EQ(flux.size(), 1u);
  EXPECT_EQ(flux.Date[0], "1.0208333");
  EXPECT_EQ(flux.doy[0], 1.0208333);
  EXPECT_EQ(flux.U[0], 2.5);
  EXPECT_EQ(flux.PPFD[0], 800.0);
  EXPECT_EQ(flux.PPFD_out[0], 40.0);
  EXPECT_EQ(flux.Ta[0], 15.5);
  EXPECT_EQ(flux.RH[0], 60.0);
  EXPECT_EQ(flux.precip[0], 0.0);
  EXPECT_EQ(flux.Pa[0], 1000.0);
  EXPECT_EQ(flux.Ca[0], 400.0);
  EXPECT_EQ(flux.Rn[0], 300.0);
  EXPECT_EQ(flux.G[0], 20.0);
  EXPECT_EQ(flux.ustar[0], 0.4);
  EXPECT_EQ(flux.H[0], 100.0);
  EXPECT_EQ(flux.LE[0], 150.0);
  EXPECT_EQ(flux.GPP[0], 10.0);
  EXPECT_EQ(flux.T_growth[0], 12.0);
  EXPECT_EQ(flux.fAPAR[0], 0.5);
  EXPECT_EQ(flux.LAI[0], 2.2);
  EXPECT_EQ(flux.flag[0], 3);
  EXPECT_EQ(flux.D[0], MISSING_VALUE);
  EXPECT_DOUBLE_EQ(flux.Ec[0], 1e6 * 150.0 / air::latent_heat(15.5));
}

struct CellCase {
  const char* name;
  const char* record;
  double Ta, RH, LE, Ec_is_missing;
  int flag;
};

TEST(ReadFluxData, CellRules) {
  const double M = MISSING_VALUE;
  const CellCase cases[] = {
      {"RH above 100 clamped", "1,1,1,1,10,104,0,1000,400,1,1,1,1,1,1,1,1,1,0\n", 10, 100, 1, 0, 0},
      {"RH below 0 clamped", "1,1,1,1,10,-3,0,1000,400,1,1,1,1,1,1,1,1,1,0\n", 10, 0, 1, 0, 0},
      {"missing RH stays missing", "1,1,1,1,10,#N/A,0,1000,400,1,1,1,1,1,1,1,1,1,0\n", 10, M, 1, 0,
       0},
      {"#N/A with blanks around", "1,1,1,1, #N/A ,50,0,1000,400,1,1,1,1,1,1,1,1,1,0\n", M, 50, 1, 1,
       0},
      {"#N/A in the last field", "1,1,1,1,10,50,0,1000,400,1,1,1,1,#N/A,1,1,1,1,#N/A\n", 10, 50, M,
       1, -99999},
      {"text is 0", "1,1,1,1,abc,50,0,1000,400,1,1,1,1,1,1,1,1,1,x\n", 0, 50, 1, 0, 0},
      {"non-finite number is missing", "1,1,1,1,nan,50,0,1000,400,1,1,1,1,1e999,1,1,1,1,0\n", M, 50,
       M, 1, 0},
      {"flag truncated toward zero", "1,1,1,1,10,50,0,1000,400,1,1,1,1,1,1,1,1,1,-2.7\n", 10, 50, 1,
       0, -2},
      {"CRLF line", "1,1,1,1,10,50,0,1000,400,1,1,1,1,1,1,1,1,1,4\r\n", 10, 50, 1, 0, 4},
      {"-9999 codes are missing",
       "1,1,1,1,-9999,-9999.0,0,1000,400,1,1,1,1, -9999.00 ,1,1,1,1,-9999\n", M, M, M, 1, 0},
      {"near -9999 is a number", "1,1,1,1,-9999.5,50,0,1000,400,1,1,1,1,-99990,1,1,1,1,-99990\n",
       -9999.5, 50, -99990, 0, -99990},
      {"leading blanks", "  \t1,1,1,1,10,50,0,1000,400,1,1,1,1,1,1,1,1,1,5\n", 10, 50, 1, 0, 5},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FluxDataSet flux = read_text(std::string(kHeader) + c.record);
    ASSERT_EQ(flux.size(), 1u);
    EXPECT_EQ(flux.Ta[0], c.Ta);
    EXPECT_EQ(flux.RH[0], c.RH);
    EXPECT_EQ(flux.LE[0], c.LE);
    EXPECT_EQ(is_missing(flux.Ec[0]), c.Ec_is_missing != 0);
    EXPECT_EQ(flux.flag[0], c.flag);
  }
}

TEST(ReadFluxData, LastIndexComesFromTheUnitLine) {
  // 25 commas: fields 18 to 24 are ignored and field 25 is the flag.
  std::string header = "names\n" + std::string(25, ',') + "\n";
  std::string record = "1,1,1,1,10,50,0,1000,400,1,1,1,1,1,1,1,1,2.5,9,9,9,9,9,9,9,7\n";
  FluxDataSet flux = read_text(header + record);
  ASSERT_EQ(flux.size(), 1u);
  EXPECT_EQ(flux.LAI[0], 2.5);
  EXPECT_EQ(flux.flag[0], 7);

  // 19 commas: field 19 is the flag.
  header = "names\n" + std::string(19, ',') + "\n";
  record = "1,1,1,1,10,50,0,1000,400,1,1,1,1,1,1,1,1,2.5,9,6\n";
  flux = read_text(header + record);
  EXPECT_EQ(flux.flag[0], 6);
}

TEST(ReadFluxData, ShortLinesAreCompletedWithMissingValues) {
  ::testing::internal::CaptureStderr();
  const FluxDataSet flux =
      read_text(std::string(kHeader) + kRecord + "2.0,3,500,20,12\n" + kRecord);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(flux.size(), 3u);
  // Every column keeps one value per record.
  for (const Column* column : {&flux.U, &flux.RH, &flux.LE, &flux.LAI, &flux.Ec, &flux.D})
    EXPECT_EQ(column->size(), 3u);
  EXPECT_EQ(flux.Ta[1], 12.0);
  EXPECT_EQ(flux.RH[1], MISSING_VALUE);
  EXPECT_EQ(flux.LAI[1], MISSING_VALUE);
  EXPECT_EQ(flux.flag[1], 0);
  EXPECT_EQ(flux.flag[2], 3);
  EXPECT_NE(warning.find("1 record line"), std::string::npos) << warning;
  EXPECT_NE(warning.find("line 4"), std::string::npos) << warning;
}

TEST(ReadFluxData, LinesOfAnyLengthBlankLinesAndHeadersOnly) {
  EXPECT_EQ(read_text(kHeader).size(), 0u);
  // A record longer than 254 characters stays one record.
  std::string record = "1.0208333" + std::string(300, ' ') +
                       ",2.5,800,40,15.5,60,0,1000,400,"
                       "300,20,0.4,100,150,10,12,0.5,2.2,3\n";
  const FluxDataSet flux = read_text(std::string(kHeader) + "\n   \n" + record + "\n");
  ASSERT_EQ(flux.size(), 1u);
  EXPECT_EQ(flux.LAI[0], 2.2);
  EXPECT_EQ(flux.flag[0], 3);
  // A byte-order mark on the first line does not shift the headers.
  EXPECT_EQ(read_text(std::string("\xEF\xBB\xBF") + kHeader + kRecord).size(), 1u);
  // A last line without a line feed is read.
  std::string no_newline = kRecord;
  no_newline.pop_back();
  EXPECT_EQ(read_text(std::string(kHeader) + no_newline).flag[0], 3);
}

TEST(ReadFluxData, MissingFileFails) {
  FluxDataSet flux;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(read_flux_data("/nonexistent/met.csv", flux));
  const std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Input file could not opened.\n");
  EXPECT_NE(error.find("error: cannot open flux data file: /nonexistent/met.csv: No such file or "
                       "directory\n"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace fluxcanopy
