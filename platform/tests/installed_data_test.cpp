#include "platform/installed_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/program_dir.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

// An installed share/vexlor/ and the per-user folder below a scratch data home.
class FillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installed_ = t_.path() + "usr/share/vexlor/";
    user_ = t_.path() + "home/.local/share/vexlor/";
    Install("CHIPDEF.INI", "[RZ62400]\r\n");
    Install("kernel_rz62.bin", std::string("\x7f\x00\x01", 3));
    Install("sample.prm", "[Chip]\r\n");
    Install("vexlor_html.chm", "ITSF");
    Install("help/index.html", "<html>");
  }
  void Install(const std::string& name, const std::string& content) {
    t_.Write("usr/share/vexlor/" + name, content);
  }
  FillResult Fill() { return FillProgramDirectory(user_, installed_); }

  TempDir t_;
  std::string installed_, user_;
};

TEST_F(FillTest, FirstStartMakesAPrivateFolderWithTheDataButNotTheHelp) {
  const FillResult fill = Fill();
  EXPECT_TRUE(fill.created);
  EXPECT_EQ(fill.copied,
            (std::vector<std::string>{"CHIPDEF.INI", "kernel_rz62.bin", "sample.prm"}));
  EXPECT_TRUE(fill.offers.empty());
  EXPECT_TRUE(fill.problems.empty());
  EXPECT_EQ(ReadFile(user_ + "kernel_rz62.bin"), ReadFile(installed_ + "kernel_rz62.bin"));
  EXPECT_FALSE(fs::exists(user_ + "vexlor_html.chm"));
  EXPECT_FALSE(fs::exists(user_ + "help"));
  struct stat st {};
  ASSERT_EQ(::stat(user_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file is left behind.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(user_)) entries += e.path().filename() != kInstalledRecordName;
  EXPECT_EQ(entries, 3u);

  EXPECT_EQ(FillNotices(user_, installed_, fill),
            (std::vector<std::string>{"program directory " + user_ + " created and filled from " +
                                      installed_}));
  // A second start has nothing to do and says nothing.
  const FillResult again = Fill();
  EXPECT_FALSE(again.created);
  EXPECT_TRUE(again.copied.empty());
  EXPECT_TRUE(FillNotices(user_, installed_, again).empty());
}

TEST_F(FillTest, AUsersFileIsNeverReplacedAndANewerInstalledOneIsOfferedOnce) {
  Fill();
  t_.Write("home/.local/share/vexlor/sample.prm", "[Chip]\r\nROMSIZE=100\r\n");  // the user's edit
  t_.Write("home/.local/share/vexlor/CHIPDEF.INI", "[RZ62400]\r\n;mine\r\n");    // and another
  Install("CHIPDEF.INI", "[RZ62400]\r\n[RZ62800]\r\n");                           // an upgrade
  Install("sample.prm", "[Chip]\r\nROMSIZE=200\r\n");
  fs::remove(user_ + "kernel_rz62.bin");                                         // deleted

  const FillResult fill = Fill();
  EXPECT_EQ(fill.copied, (std::vector<std::string>{"kernel_rz62.bin"}));
  ASSERT_EQ(fill.offers.size(), 2u);
  const InstalledOffer& offer = fill.offers[0];
  EXPECT_EQ(offer.name, "CHIPDEF.INI");
  EXPECT_TRUE(offer.newer);
  EXPECT_EQ(offer.userPath, user_ + "CHIPDEF.INI");
  EXPECT_EQ(fill.offers[1].name, "sample.prm");
  EXPECT_TRUE(fill.updated.empty());
  EXPECT_EQ(ReadFile(user_ + "CHIPDEF.INI"), "[RZ62400]\r\n;mine\r\n");
  EXPECT_EQ(ReadFile(user_ + "sample.prm"), "[Chip]\r\nROMSIZE=100\r\n");
  EXPECT_EQ(OfferLine(offer), "a newer CHIPDEF.INI is installed as " + installed_ +
                                  "CHIPDEF.INI; " + user_ + "CHIPDEF.INI is kept. To use the "
                                  "installed one: cp " + installed_ + "CHIPDEF.INI " + user_ +
                                  "CHIPDEF.INI");
  EXPECT_EQ(FillNotices(user_, installed_, fill),
            (std::vector<std::string>{"copied kernel_rz62.bin from " + installed_ + " into " +
                                      user_}));

  // Once: the same installed file is not offered again, whatever the answer was.
  EXPECT_TRUE(Fill().offers.empty());
  // A later release is.
  Install("CHIPDEF.INI", "[RZ62400]\r\n[RZ62800]\r\n[RZ60650]\r\n");
  EXPECT_EQ(Fill().offers.size(), 1u);
}

// A file the user never touched follows the installed one at the next start, without a
// question (a command-line program's start too, so the window never misses it).
TEST_F(FillTest, AnUneditedFileIsUpdatedAtStartWithoutAsking) {
  Fill();
  Install("kernel_rz62.bin", std::string("\x7f\x00\x02\x03", 4));
  Install("CHIPDEF.INI", "[RZ62400]\r\n[RZ62800]\r\n");
  const FillResult fill = Fill();
  EXPECT_TRUE(fill.offers.empty());
  EXPECT_TRUE(fill.problems.empty());
  EXPECT_EQ(fill.updated, (std::vector<std::string>{"CHIPDEF.INI", "kernel_rz62.bin"}));
  EXPECT_EQ(ReadFile(user_ + "kernel_rz62.bin"), std::string("\x7f\x00\x02\x03", 4));
  EXPECT_EQ(ReadFile(user_ + "CHIPDEF.INI"), "[RZ62400]\r\n[RZ62800]\r\n");
  EXPECT_FALSE(fs::exists(user_ + "CHIPDEF.INI.update"));
  EXPECT_EQ(FillNotices(user_, installed_, fill),
            (std::vector<std::string>{"updated CHIPDEF.INI, kernel_rz62.bin in " + user_ +
                                      " to the installed version (they were as first copied, "
                                      "never changed)"}));
  const FillResult again = Fill();
  EXPECT_TRUE(again.updated.empty());
  EXPECT_TRUE(again.offers.empty());
  // Edited after that update: the next release is offered, not imposed.
  t_.Write("home/.local/share/vexlor/CHIPDEF.INI", "[RZ62400]\r\n;mine\r\n");
  Install("CHIPDEF.INI", "[RZ62400]\r\n[RZ60650]\r\n");
  const FillResult third = Fill();
  EXPECT_TRUE(third.updated.empty());
  ASSERT_EQ(third.offers.size(), 1u);
  EXPECT_EQ(ReadFile(user_ + "CHIPDEF.INI"), "[RZ62400]\r\n;mine\r\n");
}

TEST_F(FillTest, AFolderFromElsewhereIsKeptAndTheDifferencesOfferedAsSuch) {
  // A program directory brought from another machine, before the first start here.
  t_.Write("home/.local/share/vexlor/CHIPDEF.INI", "[RZ60650]\r\n");
  t_.Write("home/.local/share/vexlor/sample.prm", "[Chip]\r\n");  // same as installed
  const FillResult fill = Fill();
  EXPECT_FALSE(fill.created);
  EXPECT_EQ(fill.copied, (std::vector<std::string>{"kernel_rz62.bin"}));
  ASSERT_EQ(fill.offers.size(), 1u);
  EXPECT_FALSE(fill.offers[0].newer);
  EXPECT_EQ(fill.offers[0].name, "CHIPDEF.INI");
  EXPECT_EQ(ReadFile(user_ + "CHIPDEF.INI"), "[RZ60650]\r\n");
  EXPECT_TRUE(Fill().offers.empty());
}

TEST_F(FillTest, TakingAnOfferKeepsTheUsersCopyAsOld) {
  Fill();
  t_.Write("home/.local/share/vexlor/CHIPDEF.INI", "[RZ62400]\r\n;mine\r\n");
  Install("CHIPDEF.INI", "[RZ62400]\r\n[RZ62800]\r\n");
  const FillResult fill = Fill();
  ASSERT_EQ(fill.offers.size(), 1u);
  std::string error;
  ASSERT_TRUE(AdoptInstalledFile(fill.offers[0], &error)) << error;
  EXPECT_EQ(ReadFile(user_ + "CHIPDEF.INI"), "[RZ62400]\r\n[RZ62800]\r\n");
  EXPECT_EQ(ReadFile(user_ + "CHIPDEF.INI.old"), "[RZ62400]\r\n;mine\r\n");
  EXPECT_TRUE(Fill().offers.empty());
}

TEST_F(FillTest, ProblemsAreSaid) {
  // Nothing installed beside the program, and nothing in the folder: say what to do.
  TempDir empty;
  FillResult fill = FillProgramDirectory(user_, empty.path() + "share/vexlor/");
  ASSERT_EQ(fill.problems.size(), 1u);
  EXPECT_NE(fill.problems[0].find("no installed data in " + empty.path() + "share/vexlor/"),
            std::string::npos)
      << fill.problems[0];
  // With chip definitions of its own the folder needs nothing installed.
  t_.Write("home/.local/share/vexlor/CHIPDEF.INI", "[RZ62400]\r\n");
  EXPECT_TRUE(FillProgramDirectory(user_, empty.path() + "share/vexlor/").problems.empty());

  // A folder that cannot be made.
  const std::string file = t_.Write("plain-file", "x");
  fill = FillProgramDirectory(file + "/vexlor", installed_);
  ASSERT_EQ(fill.problems.size(), 1u);
  EXPECT_EQ(fill.problems[0].rfind("cannot create the program directory " + file + "/vexlor/", 0),
            0u)
      << fill.problems[0];
}

TEST(HelpFile, FromTheProgramDirectoryElseTheInstalledOne) {
  TempDir own, installed, none;
  installed.Write("vexlor_html.chm", "ITSF");
  // An installed program: the per-user folder has no help of its own.
  EXPECT_EQ(HelpFilePath(own.path(), installed.path()), installed.File("vexlor_html.chm"));
  // Nothing installed: the program directory, where the window says it is missing.
  EXPECT_EQ(HelpFilePath(own.path(), none.path()), own.File("vexlor_html.chm"));
  EXPECT_EQ(HelpFilePath(own.path(), ""), own.File("vexlor_html.chm"));
  // A portable folder or a build with its own pages (the CHM may be missing).
  own.Write("help/index.html", "<html>");
  EXPECT_EQ(HelpFilePath(own.path(), installed.path()), own.File("vexlor_html.chm"));
}

}  // namespace
}  // namespace vexlor
