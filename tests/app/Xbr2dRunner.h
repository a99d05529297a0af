// Runs the xbr2d executable for end-to-end tests and reads its output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace xbr::test {

struct CliRun {
  int status = -1;
  std::string out, err;
};

// Runs `xbr2d ARGS`, capturing standard output, standard error and the exit status.
inline CliRun RunXbr2d(const std::string& args) {
  static int counter = 0;
  const std::filesystem::path errFile =
      std::filesystem::temp_directory_path() /
      ("xbr2d-test-err-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  const std::string cmd = std::string(XBR2D_EXE) + " " + args + " 2>" + errFile.string();
  CliRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
  const int rc = ::pclose(pipe);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream e(errFile);
  run.err.assign(std::istreambuf_iterator<char>(e), {});
  std::filesystem::remove(errFile);
  return run;
}

// name -> value of the "name: value" lines of a command's output.
inline std::map<std::string, std::string> Items(const std::string& out) {
  std::map<std::string, std::string> items;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) items[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return items;
}

}  // namespace xbr::test
