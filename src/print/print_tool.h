#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data_folder/data_folder.h"
#include "formats/paper_format.h"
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

/// How a run of qinghe-print was started, which decides what it does beyond
/// what its words ask for.
struct PrintStart {
  /// Started from the desktop (a double click, papers dropped on it): the
  /// first page is opened, and papers or folders dropped on the program get
  /// their keys too, since there is no command line to ask for them.
  bool fromDesktop = false;
  /// Somebody can answer on the tool's input (a terminal, or the desktop's
  /// console window): with no paper named in a data folder of several
  /// teachers, the tool asks whose paper. Otherwise it names them and stops.
  bool mayAsk = false;
};

/// qinghe-print: enters the data folder (data_folder.h), in which relative
/// names are taken, then makes the page of each paper named in `args` (and with
/// --answers its key), reports every page written on `out` and every failure
/// on `err`, and opens the first page with --open or from the desktop. With
/// no paper named, it takes the newest paper of the one teacher whose folder
/// holds papers, or of the teacher chosen on `in` (chooseTeacher) when there
/// are several and `start.mayAsk`.
/// Each paper's pages follow the record beside it (its angles, its version).
/// With --together the papers (2 to 26) become one page of versions lettered
/// in the order given, and with --answers one key, beside the first paper:
/// "<its stem>-合卷.html" and "<its stem>-合卷-答案.html"; nothing is written
/// when one of them cannot be read.
/// Pages of relative names are reported as absolute paths when the data
/// folder is another than the working folder the program started in.
/// A paper that fails does not stop the others. Returns the exit status: 0
/// when every page was made, 1 when anything failed or nothing was chosen,
/// 2 for bad usage.
int runPrintTool(platform::FileSystem& fs, const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const PageOpener& open, const PrintStart& start);

/// A teacher's folder that holds papers, and its newest paper.
struct TeacherPapers {
  std::string teacher;  ///< the folder's name
  std::string newest;   ///< the path of the newest paper in it
  PaperTime time;       ///< the time in that paper's name
};

/// The teachers' folders of `workFolder` in *teachers, sorted by name: the
/// folders directly in it (not hidden) that hold a paper file, each with its
/// newest paper. A teacher's folder that cannot be listed is passed over;
/// fails, with *teachers empty, only when `workFolder` cannot be listed.
platform::Status teachersWithPapers(platform::FileSystem& fs, const std::string& workFolder,
                                    std::vector<TeacherPapers>* teachers);

/// Asks on `prompt` which of `teachers` (two or more) to print the newest
/// paper of: lists them numbered with the time of each one's newest paper,
/// and reads a number, one line at a time, from `in`. A line that is no
/// number of the list asks again, a few times at most. Returns the index
/// into `teachers`, or nothing when the answer is an empty line, the input
/// ends, or no answer was usable.
std::optional<std::size_t> chooseTeacher(const std::vector<TeacherPapers>& teachers, std::istream& in,
                                         std::ostream& prompt);

/// The path of the newest paper, by the time in its name, directly in
/// `folder`, in *newest; empty when it holds none. Fails, with *newest
/// empty, when `folder` cannot be listed.
platform::Status newestPaperIn(platform::FileSystem& fs, const std::string& folder, std::string* newest);

}  // namespace qinghe
