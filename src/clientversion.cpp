#include <clientversion.h>

#include <util/string.h>
#include <util/strprintf.h>
#include <util/translation.h>

const std::string CLIENT_NAME("Zelno");
const std::string CLIENT_BUILD("v0.3.1");

std::string FormatFullVersion()
{
    return CLIENT_BUILD;
}

static std::string FormatVersion(int version)
{
    return strprintf("%d.%d.%d", version / 10000, (version / 100) - (version / 10000) * 100, version % 100);
}

std::string FormatSubVersion(const std::string& name, int client_version, const std::vector<std::string>& comments)
{
    std::string agent = "/" + name + ":" + FormatVersion(client_version);
    if (!comments.empty()) agent += "(" + Join(comments, std::string("; ")) + ")";
    agent += "/";
    return agent;
}

std::string CopyrightHolders(const std::string& prefix)
{
    return prefix + strprintf(_("The %s developers"), "Zelno Core").translated;
}
