#include <iostream>

#include "cli/CliMain.h"

int main(int argc, char** argv) { return regmidi::RunCli(argc, argv, std::cout, std::cerr); }
