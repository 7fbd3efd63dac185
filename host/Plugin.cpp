#include "host/Plugin.h"

// What every system has in common; reading and loading a plug-in file is the system's own:
// PluginLoaderElf.cpp (ELF section, dlopen) and PluginLoaderWin32.cpp (PIPL resource,
// LoadLibraryA).

#include "host/HostError.h"

#include <algorithm>

namespace kxhost {

std::shared_ptr<Plugin> Plugin::fromEntry(PropertyList list, PF_EntryPointFunc function, std::string name)
{
    return std::shared_ptr<Plugin>(new Plugin(std::move(list), function, std::move(name), nullptr));
}

Plugin::Plugin(PropertyList list, PF_EntryPointFunc function, std::string name, void* library)
    : properties_(std::move(list)), entry_(function), label_(std::move(name)), library_(library)
{
}

std::vector<std::filesystem::path> findPlugins(const std::filesystem::path& directory)
{
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        throw PluginError(directory.string() + " is not a directory.");
    }
    std::vector<std::filesystem::path> found;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) {
        throw PluginError(directory.string() + " cannot be read: " + error.message() + ".");
    }
    for (const auto& entry : entries) {
        if (entry.path().extension() == kPluginExtension && entry.is_regular_file(error)) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace kxhost
