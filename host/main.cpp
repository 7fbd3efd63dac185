#include "host/Tool.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    return kxhost::runTool(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
