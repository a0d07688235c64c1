#include "ModuleProblemLine.h"

#include "Cp1252.h"
#include "SString.h"

std::string moduleProblemLine(const platform::ModuleProblem& problem, const char* package)
{
    auto held = [](const std::string& os) { return cp1252::fromOs(os); };
    SString text;
    switch (problem.kind) {
    case platform::ModuleProblem::NotFound:
        // A program installed from a package whose module comes in a package of its own,
        // which the line names.
        if (package && *package) {
            text.format("~~moduleNotInstalled~~%1$s fehlt neben dem Programm, im Ordner %2$s: Installieren Sie das "
                        "Paket %3$s.~~%1$s is not found beside the program, in the folder %2$s: install the package "
                        "%3$s.",
                        held(problem.file).c_str(), held(problem.where).c_str(), package);
            break;
        }
        text.format("~~moduleNotFound~~%1$s fehlt neben dem Programm, im Ordner %2$s.~~%1$s is not found beside the "
                    "program, in the folder %2$s.",
                    held(problem.file).c_str(), held(problem.where).c_str());
        break;
    case platform::ModuleProblem::LinkLoop:
        text.format("~~moduleLinkLoop~~%1$s ist eine Verkn\xFCpfung, die im Kreis f\xFChrt (zu viele Ebenen "
                    "symbolischer Verkn\xFCpfungen).~~%1$s is a link that leads in a circle (too many levels of "
                    "symbolic links).",
                    held(problem.where).c_str());
        break;
    case platform::ModuleProblem::OtherVersion:
        text.format("~~moduleOtherVersion~~%1$s geh\xF6rt zu Version %2$s von Zentrim, das Programm ist Version "
                    "%3$s.~~%1$s belongs to version %2$s of Zentrim; the program is version %3$s.",
                    held(problem.where).c_str(), held(problem.detail).c_str(), ZENTRIM_VERSION);
        break;
    default:
        return platform::moduleProblemText(problem);
    }
    return text.toOs();
}
