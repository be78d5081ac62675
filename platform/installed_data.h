// The installed data (<prefix>/share/vexlor: chip definitions, kernels, samples, help)
// and the per-user program directory filled from it. A file the user edited is never
// replaced: when the installed copy changed since it was last handed out, it is offered
// once instead, and taken only when the user says so.
#pragma once

#include <string>
#include <vector>

namespace vexlor {

// Where the install rules put the data, relative to the directory of the executables.
std::string InstalledDataDirectory(const std::string& executablePath);

// Hidden file in the per-user folder that remembers, per installed file, the fingerprint
// of the copy last handed out or offered.
constexpr const char* kInstalledRecordName = ".installed.ini";

// An installed file that differs from the user's copy of it.
struct InstalledOffer {
  std::string name;
  std::string installedPath;
  std::string userPath;
  // True: the installed file changed since the user's copy was handed out. False: the
  // user's copy came from elsewhere (nothing recorded) and differs.
  bool newer = false;
};

struct FillResult {
  bool created = false;                // the folder was made now
  std::vector<std::string> copied;     // names copied in, sorted
  std::vector<std::string> updated;    // names replaced by a newer installed copy: unedited
  std::vector<InstalledOffer> offers;  // each offered once
  std::vector<std::string> problems;   // lines for a person
};

// Makes dir (and its missing parents, private to the user) and copies into it each
// installed file it lacks. Help files stay where they are installed. A copy never
// replaces a file, even one made a moment ago by another of the programs. A file that
// is still exactly what was handed out, when a newer one is installed, is replaced by
// it (the user never changed it, so nothing of theirs is lost); an edited one is offered.
FillResult FillProgramDirectory(const std::string& dir, const std::string& installedDir);

// Takes the installed copy: the user's is kept beside it as NAME.old.
bool AdoptInstalledFile(const InstalledOffer& offer, std::string* error);

// One line about an offer, for standard error.
std::string OfferLine(const InstalledOffer& offer);
// The question for the window: take the installed copies of these files?
std::string OfferQuestion(const std::vector<InstalledOffer>& offers);
// Lines for standard error about a fill (copies and problems; offers separately).
std::vector<std::string> FillNotices(const std::string& dir, const std::string& installedDir,
                                     const FillResult& fill);

// The help file: in the program directory when it is there, else the installed one.
std::string HelpFilePath(const std::string& programDir, const std::string& installedDir);

}  // namespace vexlor
