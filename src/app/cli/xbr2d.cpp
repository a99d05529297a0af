// xbr2d: the headless command-line front end. It runs the same core as the
// window, without a display.
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/Commands.h"

namespace {

// Writes the fixed help text. Main sends it to stdout when help was asked for, and to stderr when
// it follows a usage error (no command, or an unknown one).
void PrintUsage(std::ostream& out) {
  out << "usage: xbr2d COMMAND [ARGS]\n"
         "\n"
         "commands:\n"
         "  info FILE        read and prepare a survey (.xbr or .dat) and print its summary\n"
         "  forward FILE [-o OUT.xbr] [--scheme total|secondary] [--refine N] [--cell METRES] [--table] [--verbose]\n"
         "          [--force]\n"
         "                   calculate the model's response (stored model, or the default grid)\n"
         "  invert FILE -o OUT.xbr [--cfg FILE.cfg] [--style smooth|occam|marquardt|blocks|focused]\n"
         "         [--iterations N] [--scheme total|secondary] [--rule discrepancy|scan]\n"
         "         [--error PERCENT] [--floor OHM] [--huber C] [--refine N] [--cell METRES] [--coverage FILE]\n"
         "         [--quiet] [--force]\n"
         "                   invert the model (stored, or the default grid) and write the project\n"
         "  convert IN OUT.xbr [--force]\n"
         "                   write a survey (.xbr or .dat) as an observed-data native file\n"
         "  grid PROJECT.xbr OUT.dat [--force]\n"
         "                   write the model as a grid file (+ .bln outline, .lvl level files)\n"
         "  bench prepare [--measurements N] [--repeat R] [--threads T]\n"
         "                   time reading and preparing a generated cross-hole survey\n"
         "  bench model      time model-section initialisation, undo, mesh layout and summarization\n"
         "  help             show this text\n";
}

}  // namespace

// Picks one of six handlers by the first argument and passes it the remaining arguments and both
// streams; the handler's return value becomes the exit code. Exit codes: 1 for a usage error, 0
// for an explicit help request, and 2 when an exception escapes a handler.
int main(int argc, char** argv) {
  // Skips argv[0], the program name; when argc is 1 the range is empty.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    // Only the first argument is checked for help. Something like "info --help" reaches RunInfo
    // unchanged.
    PrintUsage(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 1 : 0;
  }
  // The name is copied out because the next line removes it. Handlers see only their own
  // arguments: "forward a.xbr -o b.xbr" passes {"a.xbr", "-o", "b.xbr"}.
  const std::string command = args[0];
  args.erase(args.begin());
  // Running out of memory ends the command with a message; files being
  // replaced are put back as the stack unwinds, so nothing is left half done.
  try {
    if (command == "info") return xbr::cli::RunInfo(args, std::cout, std::cerr);
    if (command == "forward") return xbr::cli::RunForwardCommand(args, std::cout, std::cerr);
    if (command == "invert") return xbr::cli::RunInvertCommand(args, std::cout, std::cerr);
    if (command == "convert") return xbr::cli::RunConvert(args, std::cout, std::cerr);
    if (command == "grid") return xbr::cli::RunGrid(args, std::cout, std::cerr);
    if (command == "bench") return xbr::cli::RunBench(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // Flushing stdout first keeps any output already buffered ahead of the error text when both
    // streams go to the same terminal or file.
    std::cout.flush();
    std::cerr << "xbr2d: " << command
              << ": out of memory: the survey or model needs more memory than is available;"
                 " coarsen the model grid or split the survey. Nothing was written.\n";
    // Status 2 keeps failures during a run apart from usage errors, which return 1.
    return 2;
  } catch (const std::exception& e) {
    // For example a worker thread the system could not start.
    std::cout.flush();
    std::cerr << "xbr2d: " << command << ": " << e.what() << ". Nothing was written.\n";
    return 2;
  }
  // Reached only when no command name matched, because every matched handler returns.
  std::cerr << "xbr2d: unknown command \"" << command << "\"\n";
  PrintUsage(std::cerr);
  return 1;
}
