// Plug-ins as ELF shared libraries: the property list is the ".pipl" section, read from the
// file; the code is loaded with dlopen.

#include "host/ElfSection.h"
#include "host/HostError.h"
#include "host/Plugin.h"

#include <dlfcn.h>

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

Plugin::~Plugin()
{
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

} // namespace kxhost
