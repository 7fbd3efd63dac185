#include "host/Plugin.h"

#include "host/ElfSection.h"
#include "host/HostError.h"

#include <dlfcn.h>

#include <algorithm>

namespace kxhost {

PropertyList Plugin::inspect(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> section = readElfSection(path, kPropertySection);
    try {
        return PropertyList::parse(section);
    } catch (const PropertyListError& error) {
        throw PluginError(path.string() + ": " + error.what() + ".");
    }
}

std::shared_ptr<Plugin> Plugin::load(const std::filesystem::path& path, bool stayMapped)
{
    PropertyList properties = inspect(path);
    const std::string label = path.string();
    // dlopen searches the library path for a name without a slash; a path never should.
    const std::string file = path.has_parent_path() ? label : "./" + label;
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | (stayMapped ? RTLD_NODELETE : 0));
    if (library == nullptr) {
        const char* reason = dlerror();
        throw PluginError(label + " cannot be loaded: " + (reason != nullptr ? reason : "unknown reason") + ".");
    }
    dlerror();
    void* symbol = dlsym(library, properties.entryPoint().c_str());
    if (symbol == nullptr) {
        dlclose(library);
        throw PluginError(label + " does not export the entry point \"" + properties.entryPoint() +
                          "\" that its property list names.");
    }
    const auto entry = reinterpret_cast<PF_EntryPointFunc>(symbol);
    return std::shared_ptr<Plugin>(new Plugin(std::move(properties), entry, label, library));
}

std::shared_ptr<Plugin> Plugin::fromEntry(PropertyList list, PF_EntryPointFunc function, std::string name)
{
    return std::shared_ptr<Plugin>(new Plugin(std::move(list), function, std::move(name), nullptr));
}

Plugin::Plugin(PropertyList list, PF_EntryPointFunc function, std::string name, void* library)
    : properties_(std::move(list)), entry_(function), label_(std::move(name)), library_(library)
{
}

Plugin::~Plugin()
{
    if (library_ != nullptr) {
        dlclose(library_);
    }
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
