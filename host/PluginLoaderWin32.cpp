// Plug-ins as Windows DLLs: the property list is the PIPL resource (named type "PIPL", id
// 16000, US English), read from the file mapped as data so that none of its code runs
// (no DllMain, no static initialisers); only then is the DLL loaded.

#include "host/HostError.h"
#include "host/Plugin.h"

#include <windows.h>

#include <cstring>

namespace kxhost {

namespace {

constexpr const char kResourceType[] = "PIPL";
constexpr WORD kResourceId = 16000;
constexpr WORD kResourceLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

std::string lastError()
{
    return "error " + std::to_string(GetLastError());
}

// Frees a module handle on every exit.
class ModuleHandle {
public:
    explicit ModuleHandle(HMODULE module) : module_(module) {}
    ~ModuleHandle()
    {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    HMODULE get() const { return module_; }
    HMODULE release()
    {
        HMODULE module = module_;
        module_ = nullptr;
        return module;
    }

private:
    HMODULE module_;
};

std::vector<std::uint8_t> readPropertyResource(const std::filesystem::path& path)
{
    const std::string label = path.string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw PluginError(label + " is not a file.");
    }
    const ModuleHandle image(LoadLibraryExA(label.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (image.get() == nullptr) {
        throw PluginError(label + " is not a Windows DLL (" + lastError() + ").");
    }
    HRSRC resource = FindResourceExA(image.get(), kResourceType, MAKEINTRESOURCEA(kResourceId), kResourceLanguage);
    if (resource == nullptr) {
        throw PluginError(label + " has no PIPL resource 16000 in US English.");
    }
    const DWORD size = SizeofResource(image.get(), resource);
    HGLOBAL loaded = LoadResource(image.get(), resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        throw PluginError(label + ": its PIPL resource cannot be read (" + lastError() + ").");
    }
    std::vector<std::uint8_t> copy(size);
    std::memcpy(copy.data(), bytes, size);
    return copy;
}

} // namespace

PropertyList Plugin::inspect(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> resource = readPropertyResource(path);
    try {
        return PropertyList::parse(resource);
    } catch (const PropertyListError& error) {
        throw PluginError(path.string() + ": " + error.what() + ".");
    }
}

std::shared_ptr<Plugin> Plugin::load(const std::filesystem::path& path, bool stayMapped)
{
    PropertyList properties = inspect(path);
    const std::string label = path.string();
    // A name without a directory would be searched for along the DLL search path.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    ModuleHandle library(LoadLibraryA((error ? path : absolute).string().c_str()));
    if (library.get() == nullptr) {
        throw PluginError(label + " cannot be loaded (" + lastError() + ").");
    }
    FARPROC symbol = GetProcAddress(library.get(), properties.entryPoint().c_str());
    if (symbol == nullptr) {
        throw PluginError(label + " does not export the entry point \"" + properties.entryPoint() +
                          "\" that its property list names.");
    }
    if (stayMapped) {
        HMODULE pinned = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCSTR>(symbol), &pinned);
    }
    // FARPROC is INT_PTR (*)(); void (*)() matches any function type without a warning.
    const auto entry = reinterpret_cast<PF_EntryPointFunc>(reinterpret_cast<void (*)()>(symbol));
    return std::shared_ptr<Plugin>(new Plugin(std::move(properties), entry, label, library.release()));
}

Plugin::~Plugin()
{
    if (library_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library_));
    }
}

} // namespace kxhost
