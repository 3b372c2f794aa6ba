/*
 * Passes the arguments to cli::main and exits with its result.
 */
#include "cli/cli.hpp"

int main(int argc, char** argv) { return cli::main(argc, argv); }
