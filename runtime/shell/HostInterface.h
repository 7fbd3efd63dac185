#pragma once
// The compositing host's effect interface, as the plug-ins and the stand-in host share it.
//
// Contract:
// - The host calls EntryPointFunc with a command, its input and output records, the
//   parameter array, the output world and the command's extra record. Everything the
//   plug-in receives is owned by the host and valid only during that call.
// - Callbacks and suite entries are plain C function pointers; they may be called from
//   whichever thread the host used for the command.
// - Suites are acquired by name and version through SPBasicSuite::AcquireSuite and must
//   be released with ReleaseSuite by the same scope (ScopedSuite below).
// - Worlds are ARGB: 8-bit, 16-bit (channels 0..32768) or 32-bit float, rows `rowbytes`
//   apart, row 0 first. Their pixels are reached only through get_pixel_data8/16 or the
//   float iteration suite.
// Field types and layouts not fixed by the plug-ins' use are this project's own choice
// and identical on both sides.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t PF_Err;
typedef int32_t PF_Cmd;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamType;
typedef int32_t PF_ParamFlags;
typedef int32_t PF_Fixed;  // 16.16 fixed point
typedef int32_t PF_PixelFormat;
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int32_t SPErr;

enum : PF_Err {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_MISSING_SUITE = 13,
  PF_Err_INVALID_INDEX = 514,
  PF_Err_BAD_CALLBACK_PARAM = 516,
};

enum : PF_Cmd {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_RENDER = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
};

enum : PF_ParamType {
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_ANGLE = 3,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
};

enum : PF_ParamFlags {
  PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
  PF_ParamFlag_CANNOT_INTERP = 1 << 2,
  PF_ParamFlag_SUPERVISE = 1 << 6,
};

enum : int32_t {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_WIDE_TIME_INPUT = 1 << 1,
  PF_OutFlag_CUSTOM_UI = 1 << 15,
  PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
};

enum : int32_t {
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
};

enum : PF_PixelFormat {
  PF_PixelFormat_ARGB32 = 0x62677261,   // 8 bits per channel
  PF_PixelFormat_ARGB64 = 0x36316561,   // 16 bits per channel, 0..32768
  PF_PixelFormat_ARGB128 = 0x32336561,  // 32-bit float per channel
};

// Which of the three layouts a world holds; set by the host in world_flags.
enum : uint32_t {
  PF_WorldFlag_DEEP = 1u << 0,
  PF_WorldFlag_FLOAT = 1u << 1,
};

constexpr int32_t PF_MAX_EFFECT_MSG_LEN = 255;
constexpr int32_t PF_MAX_EFFECT_PARAM_NAME_LEN = 31;
constexpr int32_t PF_MAX_PARAM_DESCRIPTION_LEN = 31;
constexpr PF_ParamIndex PF_ADD_PARAM_APPEND = -1;

struct PF_LRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct PF_Pixel8 {
  uint8_t alpha, red, green, blue;
};
struct PF_Pixel16 {
  uint16_t alpha, red, green, blue;
};
struct PF_PixelFloat {
  float alpha, red, green, blue;
};
typedef PF_Pixel8 PF_Pixel;

// A host memory handle: *handle points to the block while it exists.
typedef void** PF_Handle;

// The host's reference to one effect instance, passed back on every callback.
struct PF_EffectInstance;
typedef PF_EffectInstance* PF_ProgPtr;

struct PF_EffectWorld {
  int32_t width;
  int32_t height;
  int32_t rowbytes;  // bytes from one row to the next; at least width * bytes per pixel
  uint32_t world_flags;
  void* data;
  PF_LRect extent_hint;
};
typedef PF_EffectWorld PF_LayerDef;

// ---- Parameter definitions ----

struct PF_SliderDef {
  int32_t value;
  char value_str[32];
  char value_desc[32];
  int32_t valid_min, valid_max;
  int32_t slider_min, slider_max;
  int32_t dephault;
};

struct PF_FloatSliderDef {
  double value;
  double phase;
  char value_desc[32];
  float valid_min, valid_max;
  float slider_min, slider_max;
  float dephault;
  int16_t precision;
  int16_t display_flags;
  uint32_t fs_flags;
  float curve_tolerance;
};

struct PF_AngleDef {
  PF_Fixed value;  // degrees
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
};

struct PF_ColorDef {
  PF_Pixel value;
  PF_Pixel dephault;
};

struct PF_PointDef {
  PF_Fixed x_value, y_value;  // pixels
  char reserved[3];
  uint8_t restrict_bounds;
  PF_Fixed x_dephault, y_dephault;  // percent of the layer's width and height
};

struct PF_PopupDef {
  int32_t value;  // 1-based choice
  int16_t num_choices;
  int16_t dephault;
  union {
    const char* namesptr;  // items separated by '|'
  } u;
};

union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FloatSliderDef fs_d;
  PF_AngleDef ad;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
};

struct PF_ParamDef {
  PF_ParamDefUnion u;
  PF_ParamType param_type;
  char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  int32_t ui_flags;
  int32_t ui_width, ui_height;
  PF_ParamFlags flags;
  union {
    int32_t id;
  } uu;
};
typedef PF_ParamDef* PF_ParamList[];

// ---- Suites ----

struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  int32_t (*IsEqual)(const char* token1, const char* token2);
  SPErr (*AllocateBlock)(size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
};

inline constexpr const char kPFANSISuite[] = "PF ANSI Suite";
inline constexpr const char kPFHandleSuite[] = "PF Handle Suite";
inline constexpr const char kPFIterateFloatSuite[] = "PF iterateFloat Suite";
inline constexpr const char kPFWorldSuite[] = "PF World Suite";
inline constexpr const char kAEGPPFInterfaceSuite[] = "AEGP PF Interface Suite";
inline constexpr const char kAEGPLayerSuite[] = "AEGP Layer Suite";
inline constexpr const char kAEGPItemSuite[] = "AEGP Item Suite";
inline constexpr const char kAEGPUtilitySuite[] = "AEGP Utility Suite";
inline constexpr const char kAEGPMemorySuite[] = "AEGP Memory Suite";

struct PF_ANSISuite1 {
  int (*sprintf)(char* buffer, const char* format, ...);
  char* (*strcpy)(char* dest, const char* src);
};

struct PF_HandleSuite2 {
  PF_Handle (*host_new_handle)(uint64_t size);
  void* (*host_lock_handle)(PF_Handle handle);
  void (*host_unlock_handle)(PF_Handle handle);
  void (*host_dispose_handle)(PF_Handle handle);
  uint64_t (*host_get_handle_size)(PF_Handle handle);
};

struct PF_InData;

typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);

struct PF_iterateFloatSuite1 {
  // Visits every pixel of src inside area (the whole world when area is null), handing
  // the pixel of dst at the same place as `out`.
  PF_Err (*iterate)(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                    PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                    PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
};

struct PF_WorldSuite2 {
  PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, int32_t width, int32_t height, bool clear_pix,
                        PF_PixelFormat pixel_format, PF_EffectWorld* world);
  PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

typedef int32_t AEGP_PluginID;
typedef void* AEGP_GlobalRefcon;
struct AEGP_MemHandleRecord;
typedef AEGP_MemHandleRecord* AEGP_MemHandle;
typedef void (*AEGP_UnusedEntry)();

// Entries are addressed by their position in the suite; only the named ones are served.
struct AEGP_UtilitySuite13 {
  AEGP_UnusedEntry unused0[9];
  SPErr (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const char* plugin_name,
                                 AEGP_PluginID* plugin_id);
  AEGP_UnusedEntry unused10[30];
};

struct AEGP_UtilitySuite11 {
  AEGP_UnusedEntry unused0[9];
  SPErr (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const char* plugin_name,
                                 AEGP_PluginID* plugin_id);
  AEGP_UnusedEntry unused10[17];
  SPErr (*AEGP_ExecuteScript)(AEGP_PluginID plugin_id, const char* script, bool platform_encoding,
                              AEGP_MemHandle* result, AEGP_MemHandle* error);
  AEGP_UnusedEntry unused28[12];
};

struct AEGP_MemorySuite1 {
  SPErr (*AEGP_NewMemHandle)(AEGP_PluginID plugin_id, const char* what, uint64_t size,
                             int32_t flags, AEGP_MemHandle* handle);
  SPErr (*AEGP_FreeMemHandle)(AEGP_MemHandle handle);
  SPErr (*AEGP_LockMemHandle)(AEGP_MemHandle handle, void** ptr);
  SPErr (*AEGP_UnlockMemHandle)(AEGP_MemHandle handle);
  SPErr (*AEGP_GetMemHandleSize)(AEGP_MemHandle handle, uint64_t* size);
};

// Acquired and released, never called into.
struct AEGP_PFInterfaceSuite1 {
  AEGP_UnusedEntry unused[8];
};
struct AEGP_LayerSuite11 {
  AEGP_UnusedEntry unused[64];
};
struct AEGP_ItemSuite10 {
  AEGP_UnusedEntry unused[48];
};

// ---- Input and output records ----

struct PF_InteractCallbacks {
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, int32_t what_time,
                           int32_t time_step, uint32_t time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
};

struct PF_ANSICallbacks {
  char* (*strcpy)(char* dest, const char* src);
  int (*sprintf)(char* buffer, const char* format, ...);
};

struct PF_UtilCallbacks {
  PF_ANSICallbacks ansi;
  // Address of the pixel at pixels0 (the world's first pixel when null) in *pixPP.
  PF_Err (*get_pixel_data8)(PF_EffectWorld* world, PF_Pixel8* pixels0, PF_Pixel8** pixPP);
  PF_Err (*get_pixel_data16)(PF_EffectWorld* world, PF_Pixel16* pixels0, PF_Pixel16** pixPP);
  PF_Err (*get_pixel_data_float)(PF_EffectWorld* world, PF_PixelFloat* pixels0,
                                 PF_PixelFloat** pixPP);
  PF_Handle (*host_new_handle)(uint64_t size);
  void (*host_dispose_handle)(PF_Handle handle);
};

struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  int32_t version_major, version_minor;
  int32_t num_params;
  int32_t current_time;
  int32_t time_step;
  int32_t total_time;
  uint32_t time_scale;
  int32_t width, height;  // the input layer's size
  PF_Handle global_data;
  PF_Handle sequence_data;
  SPBasicSuite* pica_basicP;
};

struct PF_OutData {
  uint32_t my_version;
  int32_t out_flags;
  int32_t out_flags2;
  int32_t num_params;
  PF_Handle global_data;
  PF_Handle sequence_data;
  char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
};

// ---- Smart pre-render and render ----

struct PF_RenderRequest {
  PF_LRect rect;
  int32_t field;
  uint32_t channel_mask;
  bool preserve_rgb_of_zero_alpha;
  char unused[3];
  int32_t reserved[4];
};

struct PF_CheckoutResult {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  int32_t ref_width, ref_height;
  bool solid;
  char reserved[3];
};

struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  int16_t bitdepth;
};

struct PF_PreRenderOutput {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  bool solid;
  char reserved[3];
  int32_t flags;
  void* pre_render_data;
  void (*delete_pre_render_data_func)(void* data);
};

struct PF_PreRenderCallbacks {
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, int32_t index, int32_t checkout_idL,
                           const PF_RenderRequest* req, int32_t what_time, int32_t time_step,
                           uint32_t time_scale, PF_CheckoutResult* checkout_result);
};

struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  int16_t bitdepth;
  void* pre_render_data;
};

struct PF_SmartRenderCallbacks {
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, int32_t checkout_idL,
                                  PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, int32_t checkout_idL);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};

typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

}  // extern "C"

static_assert(offsetof(AEGP_UtilitySuite13, AEGP_RegisterWithAEGP) == 9 * sizeof(void*));
static_assert(offsetof(AEGP_UtilitySuite11, AEGP_ExecuteScript) == 27 * sizeof(void*));
static_assert(offsetof(AEGP_MemorySuite1, AEGP_LockMemHandle) == 2 * sizeof(void*));
static_assert(offsetof(PF_WorldSuite2, PF_GetPixelFormat) == 2 * sizeof(void*));
