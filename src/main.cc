#include "tessarune.h"

int main(int argc, char* argv[]) { return run_tessarune(argc, argv); }
