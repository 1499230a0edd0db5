// calorimetry-analyze run as a script runs it, in a fresh temporary folder:
// the standard output, the standard error and the exit code of one call.
// The test's target defines ANALYZE_BIN, the tool's path in the build.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tempdir.h"

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

class ToolTest : public TempDirTest {
 protected:
  // Runs the tool in the folder, so that it finds "param.dat" there; env
  // comes before the command ("VAR=value ..." or "env -u DISPLAY").
  Outcome Analyze(const std::string& env, const std::string& args) const {
    const std::string cmd =
        "cd '" + dir_ + "' && " + env + " '" ANALYZE_BIN "' " + args + " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText("out.txt");
    r.err = ReadText("err.txt");
    return r;
  }
  Outcome Analyze(const std::string& args) const { return Analyze("", args); }
};
