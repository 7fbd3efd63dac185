// KXTestPluginVariant: the shell with every variant the descriptor can express, as the
// Super Glitch plug-in uses them: no GL error report, its flag words kept on top of the
// host's out_flags, registration with the host at global set-up, and the host's sequence
// and global data disposed at global set-down.

#include "TestEffect.h"

#include "Plugins/SuperGlitch/SuperGlitchPropertyList.h"
#include "runtime/shell/PluginDescriptor.h"

namespace {

constexpr Vantorel::PropertyListValues kPropertyListValues{.name = "KX Test Plugin Variant",
                                                           .matchName = "KX_Test_Plugin_Variant",
                                                           .specVersionMinor = 14,
                                                           .flags = Vantorel::SuperGlitch::kGlobalFlags};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList = Vantorel::propertyListBytes<kPropertyListValues>();

AEGP_PluginID aegpPluginId = 0;

}  // namespace

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Test Plugin Variant",
    .paramsSetup = TestPlugin::ParamsSetup,
    .smartRender = TestPlugin::SmartRender,
    .createRenderer = createRendererGlobal<TestPlugin::testRenderer>,
    .deleteRenderer = deleteRendererGlobal<TestPlugin::testRenderer>,
    .flags = kPropertyListValues.flags,
    .keepHostOutFlags = true,
    .glErrorReport = false,
    .registration = {.name = "Test Plugin Variant", .pluginId = &aegpPluginId},
    .disposeHostHandles = true,
};

}  // namespace Vantorel
