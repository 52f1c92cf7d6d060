// program_path.h - the full path of the running program, to find the filters beside it.
#pragma once
#include <string>

std::string program_path();
