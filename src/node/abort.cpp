#include <node/abort.h>

#include <logging.h>
#include <node/ui_interface.h>
#include <shutdown.h>
#include <warnings.h>

bool AbortNode(const std::string& message, bilingual_str user_message)
{
    SetMiscWarning(Untranslated(message));
    LogPrintf("*** %s\n", message);
    if (user_message.empty()) {
        user_message = _("A fatal internal error occurred, see debug.log for details");
    }
    InitError(user_message);
    StartShutdown();
    return false;
}
