// The commands of xbr2d, callable from tests with their own streams.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace xbr::cli {

// info FILE: exit 0 with the summary on out; 2 when the file is missing or
// refused (message on err); 1 on a usage error.
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// convert IN OUT.xbr: the survey as an observed-data native file.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// grid PROJECT.xbr OUT.dat: the model (stored, or laid out by the mesh
// constructor) as a grid file with its outline and level files.
int RunGrid(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// forward FILE [-o OUT.xbr] [--scheme total|secondary] [--table]
int RunForwardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// invert FILE -o OUT.xbr [--cfg FILE.cfg] [--style smooth|occam|marquardt|blocks|focused]
//        [--iterations N] [--scheme total|secondary] [--quiet]
// One progress line per iteration on err; iterations, objective and misfit on
// out; the project (observed values, model and configuration) written to OUT.
// 0 done (also when stopped by Ctrl-C), 1 usage error, 2 refused or not written.
int RunInvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// bench prepare [--measurements N] [--repeat R] [--threads T]
int RunBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace xbr::cli
