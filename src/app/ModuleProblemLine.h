#pragma once
// Why a module of ours could not be opened, in the user's language, for standard error;
// package names the package that brings the module when it is not the program's own ("" for
// none).
#include "DisplayModule.h"

#include <string>

std::string moduleProblemLine(const platform::ModuleProblem& problem, const char* package);
