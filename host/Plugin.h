#pragma once

// A plug-in as the host holds it: its property list and its entry function.
//
// - inspect() reads and validates a file's property list without loading any code.
// - load() inspects, then loads the library (RTLD_NOW | RTLD_LOCAL) and resolves the
//   entry function the list names; the library stays loaded while the Plugin lives.
// - fromEntry() wraps an entry function already in the process (tests), with a list.
// Failures throw PluginError naming the file; nothing is loaded from a rejected file.

#include "host/PropertyList.h"
#include "runtime/shell/HostInterface.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kxhost {

inline constexpr const char kPluginExtension[] = ".aex";
inline constexpr const char kPropertySection[] = ".pipl";

class Plugin {
public:
    static PropertyList inspect(const std::filesystem::path& path);
    // With `stayMapped` the code is never unmapped (RTLD_NODELETE), for a process that ends
    // soon after: what a plug-in keeps in its globals to the end then stays reachable.
    static std::shared_ptr<Plugin> load(const std::filesystem::path& path, bool stayMapped = false);
    static std::shared_ptr<Plugin> fromEntry(PropertyList list, PF_EntryPointFunc function, std::string name);

    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const PropertyList& properties() const { return properties_; }
    PF_EntryPointFunc entry() const { return entry_; }
    // The file's path, or the label given to fromEntry.
    const std::string& label() const { return label_; }

private:
    Plugin(PropertyList list, PF_EntryPointFunc function, std::string name, void* library);

    PropertyList properties_;
    PF_EntryPointFunc entry_;
    std::string label_;
    void* library_;
};

// The regular files ending in ".aex" directly inside `directory`, sorted by name; throws
// PluginError when the directory does not exist or cannot be read.
std::vector<std::filesystem::path> findPlugins(const std::filesystem::path& directory);

} // namespace kxhost
