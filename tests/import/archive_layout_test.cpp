#include "import/archive_layout.h"

#include <gtest/gtest.h>

namespace fluxcanopy::importer {
namespace {

ArchiveHeader header_of(std::vector<std::string> columns, std::vector<std::string> comments = {}) {
  ArchiveHeader header;
  header.columns = std::move(columns);
  header.comments = std::move(comments);
  read_site_facts(header);
  return header;
}

TEST(DetectLayout, TellsTheArchivesApartByCommentsAndGapFilledNames) {
  EXPECT_EQ(detect_layout(header_of({"TIMESTAMP_START", "TA_F", "TA_F_QC"})),
            ArchiveLayout::kFluxnet);
  EXPECT_EQ(detect_layout(header_of({"TIMESTAMP_START", "TA", "RH"}, {"Site: US-CRT"})),
            ArchiveLayout::kAmeriflux);
  // A BASE file whose comment lines were lost still has no gap-filled names.
  EXPECT_EQ(detect_layout(header_of({"TIMESTAMP_START", "TA_1_1_1", "G_2_1_1"})),
            ArchiveLayout::kAmeriflux);
}

TEST(IdentifyFile, NamesProductAndStepFromHeaderAndStampsFirstThenTheFileName) {
  const std::vector<std::string> fluxnet = {"TIMESTAMP_START", "TIMESTAMP_END", "TA_F", "TA_F_QC"};
  const struct {
    const char* file_name;
    std::vector<std::string> columns;
    FirstRecord first;
    const char* description;
    bool usable;
  } cases[] = {
      {"FLX_US-Ha1_FLUXNET2015_SUBSET_HR_1991-2012_1-4.csv",
       fluxnet,
       {"199101010000", 60},
       "FLUXNET2015 SUBSET hourly (HR)",
       true},
      {"ICOSETC_BE-Bra_FLUXNET_HH_L2.csv", fluxnet, {}, "ONEFlux half-hourly (HH)", true},
      {"AMF_US-CRT_BASE_HR_2-5.csv",
       {"TIMESTAMP_START", "TIMESTAMP_END", "TA", "WS"},
       {},
       "AmeriFlux BASE hourly (HR)",
       true},
      // The stamps outweigh the name.
      {"FLX_CH-Cha_FLUXNET2015_FULLSET_DD_2005-2014_1-4.csv",
       {"TIMESTAMP_START", "TIMESTAMP_END", "TA_F", "TA_ERA"},
       {"200501010000", 30},
       "FLUXNET2015 FULLSET half-hourly (HH)",
       true},
      {"AMF_US-Ha1_FLUXNET_ERA5_DD_1990-2021_3-5.csv",
       {"TIMESTAMP", "TA_ERA", "TA_ERA_NIGHT"},
       {"19900101", 0},
       "ONEFlux ERA5 meteorology daily (DD)",
       false},
      {"site.csv",
       {"TIMESTAMP", "TA_F", "TA_F_QC", "NEE_VUT_REF"},
       {"2005", 0},
       "FLUXNET2015/ONEFlux SUBSET yearly (YY)",
       false},
      {"site.csv",
       {"TIMESTAMP", "TA_F", "TA_F_QC"},
       {"", 0},
       "FLUXNET2015/ONEFlux daily, weekly, monthly or yearly",
       false},
  };
  for (const auto& c : cases) {
    const FileKind kind = identify_file(header_of(c.columns),
                                        hints_from_file_name("/data/" + std::string(c.file_name)),
                                        std::nullopt, c.first);
    EXPECT_EQ(describe(kind), c.description) << c.file_name;
    EXPECT_EQ(unusable_reason(kind).empty(), c.usable) << c.file_name;
  }
}

TEST(ReadSiteFacts, TakesSiteAndCoordinatesFromCommentLines) {
  const ArchiveHeader header =
      header_of({"TIMESTAMP_START"}, {"Site: US-CRT", "Version: 2-5", "Latitude: 41.628495",
                                      "LOCATION_LONG: -83.347086", "elevation: 180"});
  EXPECT_EQ(header.site, "US-CRT");
  EXPECT_EQ(header.latitude, 41.628495);
  EXPECT_EQ(header.longitude, -83.347086);
  EXPECT_EQ(header.elevation, 180.0);
}

TEST(ChooseColumn, PrefersGapFilledNamesAndFirstQualifiedReplicate) {
  const ArchiveHeader fluxnet =
      header_of({"TIMESTAMP_START", "TA_F_MDS", "TA_F_MDS_QC", "TA_F", "TA_F_QC", "PA",
                 "NEE_VUT_REF_QC", "GPP_NT_VUT_REF", "GPP_DT_VUT_REF"});
  const ArchiveHeader base = header_of({"TIMESTAMP_START", "H2O", "TA_SD", "TA_1_2_1", "TA_1_1_1",
                                        "H", "G_2_1_1", "G_1_1_1", "P", "PA", "PPFD_IN_1_1_1"},
                                       {"Site: X"});
  const struct {
    const char* name;
    const ArchiveHeader& header;
    ArchiveLayout layout;
    Variable variable;
    std::optional<std::string> override_name;
    const char* column;  // "" when none
    const char* qc;
  } cases[] = {
      {"gap-filled first", fluxnet, ArchiveLayout::kFluxnet, Variable::TA, {}, "TA_F", "TA_F_QC"},
      {"measured when no _F", fluxnet, ArchiveLayout::kFluxnet, Variable::PA, {}, "PA", ""},
      {"GPP has the QC of its NEE",
       fluxnet,
       ArchiveLayout::kFluxnet,
       Variable::GPP,
       {},
       "GPP_NT_VUT_REF",
       "NEE_VUT_REF_QC"},
      {"--gpp", fluxnet, ArchiveLayout::kFluxnet, Variable::GPP, "GPP_DT_VUT_REF", "GPP_DT_VUT_REF",
       "NEE_VUT_REF_QC"},
      {"absent", fluxnet, ArchiveLayout::kFluxnet, Variable::USTAR, {}, "", ""},
      {"first position qualifier, not _SD",
       base,
       ArchiveLayout::kAmeriflux,
       Variable::TA,
       {},
       "TA_1_2_1",
       ""},
      {"H is not H2O", base, ArchiveLayout::kAmeriflux, Variable::H, {}, "H", ""},
      {"first G plate", base, ArchiveLayout::kAmeriflux, Variable::G, {}, "G_2_1_1", ""},
      {"--column G=G_1_1_1", base, ArchiveLayout::kAmeriflux, Variable::G, "G_1_1_1", "G_1_1_1",
       ""},
      {"P is not PA or PPFD_IN", base, ArchiveLayout::kAmeriflux, Variable::P, {}, "P", ""},
      {"qualified PPFD_IN",
       base,
       ArchiveLayout::kAmeriflux,
       Variable::PPFD_IN,
       {},
       "PPFD_IN_1_1_1",
       ""},
      {"named column absent", base, ArchiveLayout::kAmeriflux, Variable::G, "G_3_1_1", "", ""},
  };
  for (const auto& c : cases) {
    const ColumnChoice choice = choose_column(c.header, c.layout, c.variable, c.override_name);
    EXPECT_EQ(choice.name, c.column) << c.name;
    EXPECT_EQ(choice.index >= 0, *c.column != '\0') << c.name;
    EXPECT_EQ(choice.qc_name, c.qc) << c.name;
  }
}

}  // namespace
}  // namespace fluxcanopy::importer
