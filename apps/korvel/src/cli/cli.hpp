#pragma once

namespace cli {

// The process entry of tavlix: reads the command line, runs one mode and returns the exit code.
int main(int argc, char** argv);

}  // namespace cli
