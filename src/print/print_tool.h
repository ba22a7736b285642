#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data_folder/data_folder.h"
#include "print/page_html.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe {

/// What the words of a qinghe-print command line ask for.
struct PrintOptions {
  std::vector<std::string> inputs;          ///< paper files and teacher folders, in order
  std::string outputFolder;                 ///< -o: where the pages go; empty: beside each paper
  DataFolderChoice dataFolder;              ///< --folder, --documents-folder: the data folder to work in
  bool answers = false;                     ///< --answers: the answer key too
  bool open = false;                        ///< --open: the first page in the browser
  bool degrees = false;                     ///< --degrees: the pages take angles in degrees, whatever the record says
  bool together = false;                    ///< --together: the papers as versions of one set, on one page
  PageLayout layout = PageLayout::Compact;  ///< --room: 小学 questions with room to work
};

enum class PrintRequest {
  Print,    ///< make the pages
  Help,     ///< -h or --help
  Version,  ///< --version
  Bad,      ///< a word not understood; *problem says which
};

/// Reads the words after the program's name into *options. "--" ends the
/// options, so that a paper whose name begins with "-" can be named. The
/// data-folder options are those of every program (data_folder.h).
PrintRequest parsePrintArguments(const std::vector<std::string>& words, PrintOptions* options, std::string* problem);

/// The usage shown for --help.
std::string printUsage();

/// Opens a page in the browser (platform::openInBrowser in the program).
using PageOpener = std::function<platform::Status(const std::string& path)>;

/// qinghe-print: enters the data folder (data_folder.h), in which relative
/// names are taken, then makes the page of each paper named in `args` (and with
/// --answers its key), reports every page written on `out` and every failure
/// on `err`, and opens the first page with --open or when `openByDefault`.
/// Each paper's pages follow the record beside it (its angles, its version).
/// With --together the papers (2 to 26) become one page of versions lettered
/// in the order given, and with --answers one key, beside the first paper:
/// "<its stem>-合卷.html" and "<its stem>-合卷-答案.html"; nothing is written
/// when one of them cannot be read.
/// Pages of relative names are reported as absolute paths when the data
/// folder is another than the working folder the program started in.
/// A paper that fails does not stop the others. Returns the exit status: 0
/// when every page was made, 1 when anything failed, 2 for bad usage.
int runPrintTool(platform::FileSystem& fs, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const PageOpener& open, bool openByDefault);

/// The path of the newest paper, by the time in its name, directly in
/// `folder`, in *newest; empty when it holds none. Fails, with *newest
/// empty, when `folder` cannot be listed.
platform::Status newestPaperIn(platform::FileSystem& fs, const std::string& folder, std::string* newest);

/// The newest paper in the teachers' folders of `workFolder`, in *newest: the
/// folders directly in it (not hidden) that hold a paper file; empty when none
/// does. A tie of two teachers' papers in the same second goes to the folder
/// whose name sorts first. A teacher's folder that cannot be listed is passed
/// over; fails only when `workFolder` cannot be listed.
platform::Status newestTeacherPaper(platform::FileSystem& fs, const std::string& workFolder, std::string* newest);

}  // namespace qinghe
