// KXTestPlugin: the shell as seven of the nine plug-ins use it (GL error report on, the
// common flag words).

#include "TestEffect.h"

#include "runtime/shell/PluginDescriptor.h"

namespace {

constexpr Vantorel::PropertyListValues kPropertyListValues{.name = "KX Test Plugin", .matchName = "KX_Test_Plugin"};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList = Vantorel::propertyListBytes<kPropertyListValues>();

}  // namespace

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Test Plugin",
    .paramsSetup = TestPlugin::ParamsSetup,
    .smartRender = TestPlugin::SmartRender,
    .createRenderer = createRendererGlobal<TestPlugin::testRenderer>,
    .deleteRenderer = deleteRendererGlobal<TestPlugin::testRenderer>,
    .flags = kPropertyListValues.flags,
};

}  // namespace Vantorel
