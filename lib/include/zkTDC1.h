/*
 * zkTDC1 - acquisition library for time-resolving TDC and delay-line
 * detectors, FLIM scanners and CMOS camera heads.
 *
 * Public C interface.  Compiles as C11 and as C++17.
 *
 * Conventions shared by every function below:
 *  - A device is named by an int handle (0, 1, 2 ...; freed handles are
 *    reused, the most recently freed first).
 *  - Functions returning int give 0 or a non-negative value (a handle, a
 *    pipe id, a count) on success and a negative code on failure;
 *    zk_get_err_msg() turns any code into a fixed text.
 *  - Every function that takes a handle returns -10 (ZK_ERR_NOT_INITIALIZED)
 *    when no open device has that handle.
 *  - The functions without the suffix "2" act on the one device opened by
 *    zk_tdc_init() (the single-device interface, meant for one client
 *    thread); they return -10 while that device is not open.
 *  - Records are plain little-endian layouts with 8-byte pointers; their
 *    sizes are checked at compile time below.
 */
/* A C header laid out by hand, comment columns included. */
/* clang-format off */
#ifndef ZKTDC1_H
#define ZKTDC1_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ZK_API __attribute__((visibility("default")))
#else
#define ZK_API
#endif

/* Compile-time layout checks that work in C11 and C++. */
#if defined(__cplusplus)
#define ZK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define ZK_STATIC_ASSERT_JOIN2(a, b) a##b
#define ZK_STATIC_ASSERT_JOIN(a, b) ZK_STATIC_ASSERT_JOIN2(a, b)
#define ZK_STATIC_ASSERT(cond, msg) \
  typedef char ZK_STATIC_ASSERT_JOIN(zk_static_assert_line_, __LINE__)[(cond) ? 1 : -1]
#endif

/* Layouts holding pointers are fixed for 8-byte pointers only. */
#if UINTPTR_MAX == UINT64_MAX
#define ZK_LP64_LAYOUT 1
#else
#define ZK_LP64_LAYOUT 0
#endif

/* ------------------------------------------------------------------------
 * Return codes and callback reasons
 * ------------------------------------------------------------------------ */

#define ZK_OK 0
#define ZK_ERR_INI_NOT_FOUND (-1)
#define ZK_ERR_ALLOC (-4)              /* memory exhausted */
#define ZK_ERR_PARAMETER (-7)          /* refused parameter or record */
#define ZK_ERR_SMALL_BUFFER (-8)
#define ZK_ERR_BAD_CONFIG (-9)         /* ini file missing, malformed or wrong version */
#define ZK_ERR_NOT_INITIALIZED (-10)   /* unknown handle, closed pipe, nothing open */
#define ZK_ERR_NOT_READY (-11)         /* a measurement runs / a pipe is already open */
#define ZK_ERR_ALREADY_INITIALIZED (-16)
#define ZK_ERR_TIMEOUT (-17)
#define ZK_ERR_BINNING (-41)
#define ZK_ERR_ROI_INVALID (-45)
#define ZK_ERR_NO_FORMAT (-50)
#define ZK_ERR_BAD_ARGUMENTS (-51)
#define ZK_ERR_TWI_NO_MODULE (-70)
#define ZK_ERR_CONNECTION_LOST (-90)   /* restart required: close the handle and init again */
#define ZK_ERR_NO_LIBRARY_SYMBOL (-97)
#define ZK_ERR_NO_RESOURCE (-99)       /* unknown overrides id */
#define ZK_ERR_NO_INTENSITY_CAL (-110)
#define ZK_ERR_SYSTEM (-1000)
#define ZK_ERR_NOT_IMPLEMENTED (-9000)
#define ZK_ERR_NOT_SUPPORTED (-9001)   /* e.g. camera call on a device without sensor */

/* A buffer of 63 bytes holds every text of zk_get_err_msg(). */
#define ZK_ERR_MSG_MAX 63

/* Reasons passed to the completion callback (besides ZK_ERR_CONNECTION_LOST). */
#define ZK_REASON_MEASUREMENT_COMPLETE 1
#define ZK_REASON_USER_INTERRUPT 2
#define ZK_REASON_BUFFER_FULL 3
/* Once per acquisition end a transport module reports, before the final
 * reason; never from the simulated device. */
#define ZK_REASON_ACQUISITION_FINISHED 4

/* ------------------------------------------------------------------------
 * Basic records
 * ------------------------------------------------------------------------ */

/* A triple of x, y (32-bit) and t (64-bit) values: binnings, sizes, offsets. */
typedef struct zk3du_t {
  uint32_t x;
  uint32_t y;
  uint64_t t;
} zk3du_t;

/* Raw coordinate extent of a delay-line detector (same layout as zk3du_t). */
typedef zk3du_t zk_dld_hardware_size_t;

/* Region of interest of a delay-line detector, in binned units. */
typedef struct zk_dld_roi_t {
  int32_t x_offset;
  int32_t y_offset;
  int64_t t_offset;
  int32_t x_size;
  int32_t y_size;
  int64_t t_size;
} zk_dld_roi_t;

/*
 * Layout of one packed event word (32 or 64 bits).  Each field is given by
 * the bit offset of its lowest bit and its length; a field of length 0 is
 * absent.  The value of a present field is (word >> offset) & (2^length - 1).
 */
typedef struct zk_tdc_format {
  uint8_t total_bits; /* 32 or 64; 0 = no format */
  uint8_t channel_offset;
  uint8_t channel_length;
  uint8_t time_data_offset;
  uint8_t time_data_length;
  uint8_t time_tag_offset;
  uint8_t time_tag_length;
  uint8_t start_counter_offset;
  uint8_t start_counter_length;
  uint8_t dif1_offset;
  uint8_t dif1_length;
  uint8_t dif2_offset;
  uint8_t dif2_length;
  uint8_t sum_offset;
  uint8_t sum_length;
  uint8_t sign_counter_offset;
  uint8_t sign_counter_length;
  uint8_t reserved[14]; /* always 0 */
  uint8_t flow_flags;   /* ZK_FLOW_* bits */
} zk_tdc_format;

/* Bits of zk_tdc_format.flow_flags.  Bits 0 and 1 are set together when the
 * statistics block (after its -5 marker) and the separators are in the
 * event flow; bit 2 when millisecond ticks are. */
#define ZK_FLOW_SEPARATORS 0x01u
#define ZK_FLOW_STATISTICS 0x02u
#define ZK_FLOW_MILLISECONDS 0x04u

/*
 * Statistics block of one measurement: 256 32-bit words in four slots
 * i = 0..3 (one per processing thread; slot 0 is the usual one).  Word
 * offsets of slot i: 16*i..16*i+15 statistics values 0..15; 64+16*i..67+16*i
 * four per-channel counts; 128+i value 17; 132+i value 16; 136+i event
 * count of the measurement; 140+16*i..148+16*i values 20..28.  All other
 * words are 0.
 */
typedef struct statistics_t {
  uint32_t words[256];
} statistics_t;

/* One DLD event as handed to client callbacks. */
typedef struct zk_dld_event {
  uint64_t start_counter;
  uint64_t time_tag;
  uint32_t subdevice;
  uint32_t channel;
  uint64_t sum;      /* the time of the event */
  uint16_t dif1;     /* x, low 16 bits */
  uint16_t dif2;     /* y, low 16 bits */
  uint32_t master_rst_counter;
  uint16_t adc;      /* low 16 bits */
  uint16_t signal_bit;
  uint32_t reserved; /* not written */
} zk_dld_event;

/* One TDC hit as handed to client callbacks. */
typedef struct zk_tdc_event {
  uint32_t subdevice;
  uint32_t channel;
  uint64_t start_counter;
  uint64_t time_tag;
  uint64_t time_data; /* the TDC time of the hit */
  uint64_t master_rst_counter;
} zk_tdc_event;

/* Extended DLD event: the DLD event followed by 8 further bytes.  Its size
 * is reported by device property type 3; no function hands it out yet. */
typedef struct zk_dld_event_ext {
  zk_dld_event event;
  uint64_t extension;
} zk_dld_event_ext;

/* Three FLIM counters of a device (zk_flim_get_counters). */
typedef struct zk_flim_counters_t {
  uint64_t pixel_marks;
  uint64_t line_marks;
  uint64_t frames;
} zk_flim_counters_t;

/* ------------------------------------------------------------------------
 * Device properties (zk_tdc_get_device_properties2)
 * ------------------------------------------------------------------------ */

#define ZK_DEVICE_PROPERTIES_DLD 1            /* zk_dld_properties_t */
#define ZK_DEVICE_PROPERTIES_CHANNEL_COUNT 2  /* one int */
#define ZK_DEVICE_PROPERTIES_EVENT_SIZES 3    /* zk_event_record_sizes_t */
#define ZK_DEVICE_PROPERTIES_START_PERIOD 4   /* zk_auto_start_period_t */
#define ZK_DEVICE_PROPERTIES_TAG_PERIOD 5     /* one int */

/* Type 1: geometry of a delay-line detector (-9000 on other detector kinds). */
typedef struct zk_dld_properties_t {
  uint32_t size_x;
  uint32_t size_y;
  int64_t det_size_t; /* configured time extent (DLD:det_size_t; 0 when absent) */
  double pixel_size_x;  /* DLD:pix_size_x; 0.0 when the key is absent */
  double pixel_size_y;  /* DLD:pix_size_y; 0.0 when the key is absent */
  double record_time_bin;
} zk_dld_properties_t;

/* Type 3: byte sizes of the event records (48, 40, 56). */
typedef struct zk_event_record_sizes_t {
  uint64_t dld_event;     /* sizeof(zk_dld_event) */
  uint64_t tdc_event;     /* sizeof(zk_tdc_event) */
  uint64_t dld_event_ext; /* sizeof(zk_dld_event_ext) */
} zk_event_record_sizes_t;

/* Type 4: measured start period and modulo. */
typedef struct zk_auto_start_period_t {
  int32_t start_period;
  int32_t modulo;
} zk_auto_start_period_t;

/* Camera property types of zk_tdc_cam_get_properties: type 1 writes three
 * int flags (0 or 1: blob support, upscaled blob image support, a third
 * capability), type 2 writes one int flag. */
#define ZK_CAM_PROPERTIES_FLAGS 1
#define ZK_CAM_PROPERTIES_FLAG2 2

/* ------------------------------------------------------------------------
 * Callbacks of the device and of the logger
 * ------------------------------------------------------------------------ */

/* End of a measurement: reason is a ZK_REASON_* value, or -90 when the
 * connection to the device was lost.  Runs on a library thread. */
typedef void (*zk_complete_callback_t)(void* priv, int reason);

/* Logger callback: receives two texts. */
typedef void (*zk_logger_callback_t)(void* priv, const char* first, const char* second);

/* Logger record of zk_dbg_set_logger (copied by the call). */
typedef struct zk_logger {
  void* priv;
  zk_logger_callback_t callback;
} zk_logger;

/* Raw event pipe (zk_tdc_pipe_open2): called after a write that passed a
 * level of more than 90 % and less than 99 % (also a block of words that
 * jumps over that band), with the last such level in bytes and the
 * capacity.  Runs on the device's data-processing thread. */
typedef struct zk_tdc_pipe_fill_level_cb_t {
  void (*callback)(void* priv, uint64_t buffered, uint64_t capacity);
  void* priv;
} zk_tdc_pipe_fill_level_cb_t;

/* Raw event pipe: called after a write while the pipe is more than 99 % full. */
typedef struct zk_tdc_pipe_overflow_cb_t {
  void (*callback)(void* priv);
  void* priv;
} zk_tdc_pipe_overflow_cb_t;

/* ------------------------------------------------------------------------
 * Pipes (zk_pipe_open2)
 * ------------------------------------------------------------------------ */

/* Pipe types. */
#define ZK_PIPE_TDC_HISTO 0            /* zk_pipe_tdc_histo_params_t */
#define ZK_PIPE_DLD_IMAGE_XY 1         /* zk_pipe_dld_image_xy_params_t */
#define ZK_PIPE_DLD_IMAGE_XT 2         /* zk_pipe_dld_image_xt_params_t */
#define ZK_PIPE_DLD_IMAGE_YT 3         /* zk_pipe_dld_image_yt_params_t */
#define ZK_PIPE_DLD_IMAGE_3D 4         /* zk_pipe_dld_image_3d_params_t */
#define ZK_PIPE_DLD_SUM_HISTO 5        /* zk_pipe_dld_sum_histo_params_t */
#define ZK_PIPE_STATISTICS 6           /* zk_pipe_statistics_params_t */
#define ZK_PIPE_TDC_HISTO_TIME_STAMP 7 /* zk_pipe_tdc_histo_params_t */
#define ZK_PIPE_USER_CALLBACKS 10      /* address of a zk_pipe_user_callbacks_params_t pointer */
#define ZK_PIPE_DLD_IMAGE_XY_EXT 11    /* zk_pipe_dld_image_xy_ext_params_t */
#define ZK_PIPE_BUFFERED_DATA_CALLBACKS 12 /* zk_pipe_buffered_data_callbacks_params_t */
#define ZK_PIPE_CAM_FRAMES 13          /* no record (NULL) */
#define ZK_PIPE_CAM_BLOBS 14           /* no record (NULL) */
#define ZK_PIPE_USED_MEM_CALLBACKS 100 /* zk_pipe_used_mem_callbacks_params_t */

/* Cell depth codes (first field of the records that have cells). */
#define ZK_DEPTH_U8 0
#define ZK_DEPTH_U16 1
#define ZK_DEPTH_U32 2
#define ZK_DEPTH_U64 3
#define ZK_DEPTH_F32 4
#define ZK_DEPTH_F64 5

/*
 * Client buffer provider: store in *buffer the address of a prepared
 * (usually zero-filled) buffer of at least the pipe's buffer size.  Called
 * at the start of every measurement and after every hand-over.  The return
 * value is not examined.  The client owns the buffer; it must stay valid
 * until zk_pipe_read2 has handed it back and the client is done with it.
 * A NULL provider selects the library's own buffer pool.
 */
typedef int (*zk_allocator_cb)(void* priv, void** buffer);

/* Types 0 and 7: TDC histogram.  Type 7 puts an 8-byte time stamp header
 * before the cells: at each millisecond tick the time (in time bins) of the
 * last hit decoded before it, a uint64_t in host byte order.  The header
 * takes the first 8, 4, 2 or 1 cells (U8, U16, U32, U64), counted in
 * `size`; a size that leaves no cell after it is refused (-7). */
typedef struct zk_pipe_tdc_histo_params_t {
  int32_t depth;        /* ZK_DEPTH_U8 .. ZK_DEPTH_U64 */
  int32_t channel;      /* -1 = all channels */
  uint64_t modulo;      /* folding period in 1/32 time bins, 0 = none */
  uint64_t binning;     /* a power of two (0 is taken as 1); low 32 bits used */
  uint64_t offset;      /* first binned value counted */
  uint32_t size;        /* cells, including the header cells of type 7 */
  int32_t accumulation; /* hand over every N millisecond ticks, 0 = per measurement */
  void* allocator_priv;
  zk_allocator_cb allocator_cb;
} zk_pipe_tdc_histo_params_t;

/* Types 1 to 5: image record shared by the x-y, x-t, y-t, 3D and sum
 * histogram pipes. */
typedef struct zk_pipe_dld_image_params_t {
  int32_t depth;        /* ZK_DEPTH_* */
  int32_t channel;      /* negative = all channels */
  uint64_t modulo;      /* folding period in 1/32 time bins, 0 = none */
  zk3du_t binning;      /* divisors (3D and sum histogram: powers of two) */
  zk3du_t roi_offset;   /* first binned value of each axis */
  zk3du_t roi_size;     /* binned values of each axis */
  int32_t accumulation; /* hand over every N millisecond ticks, 0 = per measurement */
  uint32_t reserved;    /* not read */
  void* allocator_priv;
  zk_allocator_cb allocator_cb;
} zk_pipe_dld_image_params_t;

typedef zk_pipe_dld_image_params_t zk_pipe_dld_image_xy_params_t;
typedef zk_pipe_dld_image_params_t zk_pipe_dld_image_xt_params_t;
typedef zk_pipe_dld_image_params_t zk_pipe_dld_image_yt_params_t;
typedef zk_pipe_dld_image_params_t zk_pipe_dld_image_3d_params_t;
typedef zk_pipe_dld_image_params_t zk_pipe_dld_sum_histo_params_t;

/* Inputs of the extended x-y image (type 11). */
#define ZK_IMAGE_SOURCE_EVENTS 0 /* DLD events and blobs only */
#define ZK_IMAGE_SOURCE_PIXELS 1 /* camera pixels and weighted events only */
#define ZK_IMAGE_SOURCE_BOTH 2   /* any other value: both */

typedef struct zk_pipe_image_source_t {
  uint32_t version;  /* must be 0, else the pipe is refused with -9000 */
  uint32_t reserved0;
  uint64_t reserved;
  int32_t source;    /* ZK_IMAGE_SOURCE_* */
} zk_pipe_image_source_t;

/* Type 11: extended x-y image (depths 0 to 3). */
typedef struct zk_pipe_dld_image_xy_ext_params_t {
  zk_pipe_dld_image_xy_params_t image;
  const zk_pipe_image_source_t* source;
} zk_pipe_dld_image_xy_ext_params_t;

/* Type 6: statistics blocks, one statistics_t per measurement. */
typedef struct zk_pipe_statistics_params_t {
  void* allocator_priv;
  zk_allocator_cb allocator_cb;
} zk_pipe_statistics_params_t;

/*
 * Type 10: event callbacks.  Every callback is optional (NULL = not wanted)
 * and runs on the device's data-processing thread with the pipe list locked:
 * opening, closing or reading a pipe of the same device from it returns -11.
 * Arrays and blocks are valid only during the call.  zk_pipe_open2 takes the
 * ADDRESS of a pointer to this record.
 */
typedef struct zk_pipe_user_callbacks_params_t {
  void* priv;
  void (*start_of_measure)(void* priv);
  void (*end_of_measure)(void* priv);
  void (*millisecond_countup)(void* priv);
  void (*statistics)(void* priv, const statistics_t* block);
  void (*tdc_event)(void* priv, const zk_tdc_event* events, uint64_t count); /* 1..128 */
  void (*dld_event)(void* priv, const zk_dld_event* events, uint64_t count); /* 1..128 */
} zk_pipe_user_callbacks_params_t;

/* Field bits of zk_pipe_buffered_data_callbacks_params_t.data_field_selection. */
#define ZK_BUFFERED_SUBDEVICE (1u << 0)
#define ZK_BUFFERED_CHANNEL (1u << 1)
#define ZK_BUFFERED_START_COUNTER (1u << 2)
#define ZK_BUFFERED_TIME_TAG (1u << 3)
#define ZK_BUFFERED_DIF1 (1u << 4)       /* DLD only */
#define ZK_BUFFERED_DIF2 (1u << 5)       /* DLD only */
#define ZK_BUFFERED_SUM (1u << 6)        /* TDC: time data */
#define ZK_BUFFERED_MASTER_RST_COUNTER (1u << 7)
#define ZK_BUFFERED_ADC (1u << 8)        /* DLD only */
#define ZK_BUFFERED_SIGNAL_BIT (1u << 9) /* DLD only */

/* Column-wise batch of gathered events handed to the data callback of
 * type 12.  Field arrays of unselected fields are NULL. */
typedef struct zk_buffered_data {
  uint64_t event_index;           /* index of the first event of the batch */
  const uint64_t* som_indexes;    /* event indices where a measurement started */
  const uint64_t* ms_indexes;     /* event indices of millisecond ticks */
  const uint32_t* subdevice;
  const uint32_t* channel;
  const uint64_t* start_counter;
  const uint32_t* time_tag;       /* low 32 bits */
  const uint32_t* dif1;
  const uint32_t* dif2;
  const uint64_t* sum;
  const uint32_t* master_rst_counter;
  const uint32_t* adc;
  const uint16_t* signal_bit;
  uint32_t som_indexes_count;
  uint32_t ms_indexes_count;
  uint32_t data_len;              /* events in this batch */
  uint8_t reserved[12];
} zk_buffered_data;

/* Type 12: buffered-data callbacks.  Same threading rules as type 10. */
typedef struct zk_pipe_buffered_data_callbacks_params_t {
  void* priv;
  void (*data)(void* priv, const zk_buffered_data* data);  /* required */
  bool (*end_of_measures)(void* priv); /* optional; true = deliver now */
  uint32_t data_field_selection;       /* ZK_BUFFERED_* bits */
  uint32_t max_buffered_data_len;      /* deliver at this many events (0 acts as 1) */
  int32_t dld_events;                  /* non-zero: DLD events, 0: TDC events */
  int32_t version;                     /* must be 0 */
  uint8_t reserved[24];
} zk_pipe_buffered_data_callbacks_params_t;

/* Type 100: used-memory reports of the device. */
typedef struct zk_pipe_used_mem_callbacks_params_t {
  void* priv;
  void (*used_mem)(void* priv, unsigned value); /* NULL = never called */
} zk_pipe_used_mem_callbacks_params_t;

/*
 * Type 13: each read hands out one camera frame: this 32-byte header,
 * followed (flag ZK_FRAME_PIXELS) by width x height pixels row by row,
 * 1 byte each (pixel_format 0) or 2 bytes (pixel_format 1).
 */
typedef struct zk_camera_frame_header_t {
  uint32_t header_size;  /* 32: offset of the first pixel */
  uint32_t frame_index;  /* within the measurement, from 0 */
  uint64_t time_stamp;
  uint16_t width;
  uint16_t height;
  uint16_t x_offset;
  uint16_t y_offset;
  uint16_t adc;
  uint8_t pixel_format;  /* ZK_PIXEL_FORMAT_* */
  uint8_t flags;         /* ZK_FRAME_* bits */
  uint8_t reserved[4];
} zk_camera_frame_header_t;

#define ZK_PIXEL_FORMAT_8BIT 0
#define ZK_PIXEL_FORMAT_16BIT 1
#define ZK_FRAME_PIXELS 0x01u     /* pixels follow the header */
#define ZK_FRAME_LAST 0x02u       /* last frame of the measurement */

/* Type 14: each read hands out one blob block (or NULL for a frame without
 * blobs): this header, then count positions from byte first_offset. */
typedef struct zk_blob_block_header_t {
  uint32_t first_offset; /* 8 */
  uint32_t count;
} zk_blob_block_header_t;

typedef struct zk_blob_position_t {
  float x;
  float y;
} zk_blob_position_t;

/* Marker words of the raw event stream (whole words of the stream's width). */
#define ZK_MARKER_SEPARATOR (-4)        /* start of a measurement */
#define ZK_MARKER_MILLISECOND (-6)      /* millisecond tick */
#define ZK_MARKER_STATISTICS (-5)       /* followed by a 1024-byte statistics_t */
#define ZK_MARKER_FLIM_LINE_END (-3)    /* end of a scanned line */
#define ZK_MARKER_FLIM_PIXEL_GROUP (-8) /* after each sixteen pixels of a line */

/* The event buffer of zk_tdc_alloc_buffer takes the separator, statistics,
 * millisecond and pixel-group markers above, but marks the scan with values
 * of its own: there -3 marks a frame of a FLIM device and -9 the end of a
 * line. */
#define ZK_MARKER_BUFFER_FLIM_FRAME (-3)
#define ZK_MARKER_BUFFER_FLIM_LINE_END (-9)

/* Indices of zk_tdc_is_event. */
#define ZK_IS_EVENT_SEPARATOR 0
#define ZK_IS_EVENT_MILLISECOND 1
#define ZK_IS_EVENT_STATISTICS 2

/* ------------------------------------------------------------------------
 * Camera records
 * ------------------------------------------------------------------------ */

/* Record values of shutter_mode. */
#define ZK_SHUTTER_FULLY_EXTERNAL 0
#define ZK_SHUTTER_IMMEDIATE_START_INTERNAL_TIMER 1
#define ZK_SHUTTER_IMMEDIATE_START_INTERNAL_TIMER_MULTIPLE_SLOPES 2
#define ZK_SHUTTER_EXTERNAL_START_INTERNAL_TIMER 3
#define ZK_SHUTTER_EXTERNAL_START_INTERNAL_TIMER_MULTIPLE_SLOPES 4
#define ZK_SHUTTER_IMMEDIATE_START_EXTERNAL_FINISH 5

/*
 * Camera and smoother settings.  Masks are 8 rows of 8 bytes, element
 * [r][c] being byte 8r + c.  The first mask holds 0 or 1 per pixel; the
 * second holds 0/1 or a convolution kernel in sign-and-magnitude bytes
 * (0..3, and 0x81..0x83 for -1..-3).
 */
typedef struct zk_CmosSmootherParameters {
  int32_t shutter_mode; /* ZK_SHUTTER_* */
  int32_t single_slope_us;
  int32_t dual_slope_us;
  int32_t triple_slope_us;
  int32_t frame_count;
  int32_t analog_gain;
  double digital_gain;
  int32_t black_offset;
  int32_t black_cal_offset;
  int32_t smoother_shift;
  uint8_t smoother_pixel_mask[8][8];
  int32_t smoother_shift2;
  uint8_t smoother_pixel_mask2[8][8];
  uint8_t white_pixel_min;
} zk_CmosSmootherParameters;

/* Blob finder settings. */
typedef struct zk_BlobParameters {
  int32_t unbinning; /* upscaling factor of blob positions */
  int32_t blob_dif_min_top;
  int32_t blob_dif_min_bottom;
  double z_scale_factor;
} zk_BlobParameters;

/* ------------------------------------------------------------------------
 * Layout checks
 * ------------------------------------------------------------------------ */

ZK_STATIC_ASSERT(sizeof(zk3du_t) == 16, "zk3du_t must be 16 bytes");
ZK_STATIC_ASSERT(sizeof(zk_dld_roi_t) == 32, "zk_dld_roi_t must be 32 bytes");
ZK_STATIC_ASSERT(sizeof(zk_tdc_format) == 32, "zk_tdc_format must be 32 bytes");
ZK_STATIC_ASSERT(offsetof(zk_tdc_format, sign_counter_length) == 16, "zk_tdc_format field order");
ZK_STATIC_ASSERT(offsetof(zk_tdc_format, flow_flags) == 31, "zk_tdc_format flow flags at byte 31");
ZK_STATIC_ASSERT(sizeof(statistics_t) == 1024, "statistics_t must be 1024 bytes");
ZK_STATIC_ASSERT(sizeof(zk_dld_event) == 48, "zk_dld_event must be 48 bytes");
ZK_STATIC_ASSERT(offsetof(zk_dld_event, dif1) == 32, "zk_dld_event field order");
ZK_STATIC_ASSERT(offsetof(zk_dld_event, adc) == 40, "zk_dld_event field order");
ZK_STATIC_ASSERT(sizeof(zk_tdc_event) == 40, "zk_tdc_event must be 40 bytes");
ZK_STATIC_ASSERT(sizeof(zk_dld_event_ext) == 56, "zk_dld_event_ext must be 56 bytes");
ZK_STATIC_ASSERT(sizeof(zk_flim_counters_t) == 24, "zk_flim_counters_t must be 24 bytes");
ZK_STATIC_ASSERT(sizeof(zk_dld_properties_t) == 40, "zk_dld_properties_t must be 40 bytes");
ZK_STATIC_ASSERT(offsetof(zk_dld_properties_t, record_time_bin) == 32, "zk_dld_properties_t field order");
ZK_STATIC_ASSERT(sizeof(zk_event_record_sizes_t) == 24, "zk_event_record_sizes_t must be 24 bytes");
ZK_STATIC_ASSERT(sizeof(zk_auto_start_period_t) == 8, "zk_auto_start_period_t must be 8 bytes");
ZK_STATIC_ASSERT(sizeof(zk_camera_frame_header_t) == 32, "camera frame header must be 32 bytes");
ZK_STATIC_ASSERT(offsetof(zk_camera_frame_header_t, pixel_format) == 26, "camera frame header field order");
ZK_STATIC_ASSERT(offsetof(zk_camera_frame_header_t, flags) == 27, "camera frame header field order");
ZK_STATIC_ASSERT(sizeof(zk_blob_block_header_t) == 8, "blob block header must be 8 bytes");
ZK_STATIC_ASSERT(sizeof(zk_blob_position_t) == 8, "blob position must be 8 bytes");
ZK_STATIC_ASSERT(offsetof(zk_pipe_image_source_t, source) == 16, "zk_pipe_image_source_t field order");
ZK_STATIC_ASSERT(offsetof(zk_CmosSmootherParameters, digital_gain) == 24, "zk_CmosSmootherParameters field order");
ZK_STATIC_ASSERT(offsetof(zk_CmosSmootherParameters, white_pixel_min) == 176, "zk_CmosSmootherParameters field order");
ZK_STATIC_ASSERT(offsetof(zk_BlobParameters, z_scale_factor) == 16, "zk_BlobParameters field order");

#if ZK_LP64_LAYOUT
ZK_STATIC_ASSERT(sizeof(zk_logger) == 16, "zk_logger must be 16 bytes");
ZK_STATIC_ASSERT(sizeof(zk_tdc_pipe_fill_level_cb_t) == 16, "fill-level record must be 16 bytes");
ZK_STATIC_ASSERT(sizeof(zk_tdc_pipe_overflow_cb_t) == 16, "overflow record must be 16 bytes");
ZK_STATIC_ASSERT(sizeof(zk_pipe_tdc_histo_params_t) == 56, "zk_pipe_tdc_histo_params_t must be 56 bytes");
ZK_STATIC_ASSERT(offsetof(zk_pipe_tdc_histo_params_t, size) == 32, "zk_pipe_tdc_histo_params_t field order");
ZK_STATIC_ASSERT(offsetof(zk_pipe_tdc_histo_params_t, allocator_cb) == 48, "zk_pipe_tdc_histo_params_t field order");
ZK_STATIC_ASSERT(sizeof(zk_pipe_dld_image_params_t) == 88, "image pipe record must be 88 bytes");
ZK_STATIC_ASSERT(offsetof(zk_pipe_dld_image_params_t, roi_size) == 48, "image pipe record field order");
ZK_STATIC_ASSERT(offsetof(zk_pipe_dld_image_params_t, accumulation) == 64, "image pipe record field order");
ZK_STATIC_ASSERT(offsetof(zk_pipe_dld_image_params_t, allocator_priv) == 72, "image pipe record field order");
ZK_STATIC_ASSERT(offsetof(zk_pipe_dld_image_params_t, allocator_cb) == 80, "image pipe record field order");
ZK_STATIC_ASSERT(offsetof(zk_pipe_dld_image_xy_ext_params_t, source) == 88, "image source pointer at byte 88");
ZK_STATIC_ASSERT(sizeof(zk_pipe_statistics_params_t) == 16, "zk_pipe_statistics_params_t must be 16 bytes");
ZK_STATIC_ASSERT(sizeof(zk_pipe_user_callbacks_params_t) == 56, "zk_pipe_user_callbacks_params_t must be 56 bytes");
ZK_STATIC_ASSERT(sizeof(zk_buffered_data) == 128, "zk_buffered_data must be 128 bytes");
ZK_STATIC_ASSERT(offsetof(zk_buffered_data, som_indexes_count) == 104, "zk_buffered_data field order");
ZK_STATIC_ASSERT(sizeof(zk_pipe_buffered_data_callbacks_params_t) == 64,
                 "zk_pipe_buffered_data_callbacks_params_t must be 64 bytes");
ZK_STATIC_ASSERT(offsetof(zk_pipe_buffered_data_callbacks_params_t, data_field_selection) == 24,
                 "zk_pipe_buffered_data_callbacks_params_t field order");
ZK_STATIC_ASSERT(sizeof(zk_pipe_used_mem_callbacks_params_t) == 16,
                 "zk_pipe_used_mem_callbacks_params_t must be 16 bytes");
#endif

/* ------------------------------------------------------------------------
 * Functions with C linkage
 * ------------------------------------------------------------------------ */

#ifdef __cplusplus
extern "C" {
#endif

/* --- Initialisation, registry and overrides ------------------------------
 * The init functions return the new handle (0 or more) or a negative code:
 * -9 for a missing, malformed or wrong-version ini file, -99 for an unknown
 * overrides id, or the code of whatever stopped the device from coming up.
 * On failure nothing is left open. */

/* Opens a device from an ini file (current or previous key scheme), adds
 * missing keys from the "databk.db" table of the device and, for an
 * overrides id of 0 or more, the keys of that overrides set (a negative id
 * means none). */
ZK_API int zk_tdc_init_inifile(const char* ini_file);
ZK_API int zk_tdc_init_inifile_override(const char* ini_file, int overrides_id);
/* lines: flat array of texts in groups of three (section, key, value),
 * ended by NULL where the next section would stand. */
ZK_API int zk_tdc_init_with_config_lines(const char* const* lines);
/* Opens the single device of the older interface; -16 while it is open. */
ZK_API int zk_tdc_init(const char* ini_file);
/* Closes a device with all its pipes: 0, or -10; -11 from inside a data
 * callback of the same device (types 10 and 12).  A measurement still
 * running is abandoned: its completion callback is never called, so a
 * client that waits for it must interrupt and wait first, or stop waiting
 * when it closes the device. */
ZK_API int zk_tdc_deinit2(int handle);
ZK_API int zk_tdc_deinit(void);

/* Overrides sets: create returns the lowest free id, or -4 while 65536 sets
 * are open; add_entry and close return 0, or -99 for an unknown id.  An init
 * copies the set.  Any thread may call these, also while others do. */
ZK_API int zk_tdc_overrides_create(void);
ZK_API int zk_tdc_overrides_add_entry(int id, const char* section, const char* key, const char* value);
ZK_API int zk_tdc_overrides_close(int id);

/* --- Measurement control --------------------------------------------------
 * start: 0 or a negative code (-11 while a measurement runs: exactly when
 * status reads 0, so a start made once it reads 1, also from the completion
 * callback, is accepted).  The completion callback reports the end
 * (ZK_REASON_*) on a library thread.
 * interrupt: 0, or -11 when no measurement runs (also after it has ended,
 * or while an earlier interrupt is still being taken).
 * status: *status = 1 while idle, 0 while measuring; -90 after a lost
 * connection.
 * set_iteration_number2: the measurements (iterations) each later start
 * runs, 0 to ZK_MAX_ITERATIONS (the device counts them in 16 bits); the
 * start completes after the last one.  0 runs none: the device delivers
 * nothing and the start lasts until it is interrupted.  Returns 1 when the
 * device took the count, 0 when it did not, -51 for a count above
 * ZK_MAX_ITERATIONS (the count set before stays). */
ZK_API int zk_tdc_start_measure2(int handle, unsigned milliseconds);
ZK_API int zk_tdc_start_measure(unsigned milliseconds);
ZK_API int zk_tdc_interrupt2(int handle);
ZK_API int zk_tdc_interrupt(void);
ZK_API int zk_tdc_get_status2(int handle, int* status);
ZK_API int zk_tdc_get_status(int* status);
ZK_API int zk_tdc_set_complete_callback2(int handle, void* priv, zk_complete_callback_t callback);
ZK_API int zk_tdc_set_complete_callback(void* priv, zk_complete_callback_t callback);
#define ZK_MAX_ITERATIONS 65535u
ZK_API int zk_tdc_set_iteration_number2(int handle, unsigned count);

/* --- Device description and settings -------------------------------------- */

/* Layout of the event words the library hands out; -10 when the device has
 * no output format. */
ZK_API int zk_tdc_get_format2(int handle, zk_tdc_format* format);
ZK_API int zk_tdc_get_format(zk_tdc_format* format);
/* Time bin size in nanoseconds. */
ZK_API int zk_tdc_get_binsize2(int handle, double* binsize);
ZK_API int zk_tdc_get_binsize(double* binsize);
/* type ZK_DEVICE_PROPERTIES_*; out points at the record of the type.  Types
 * outside 1..5 give -9000 (checked before the handle). */
ZK_API int zk_tdc_get_device_properties2(int handle, int type, void* out);
/* As above; a type above 3 asks for type 1. */
ZK_API int zk_tdc_get_device_properties(int handle, int type, void* out);
/* Configuration value of "section:key" (or default_value), copied into buf
 * with at most buf_len bytes, NUL-padded and always NUL-terminated. */
ZK_API int zk_tdc_config_get_key(int handle, const char* key, char* buf, size_t buf_len,
                                 const char* default_value);
/* Intensity calibration as floats, row by row: writes the width and the
 * full size in bytes (each when given), copies as many values as buf_bytes
 * holds; -110 without a calibration image. */
ZK_API int zk_tdc_get_intens_cal_f(int handle, float* buf, size_t buf_bytes, size_t* total_bytes,
                                   int* width);
/* Per-channel time corrections; values must hold one int per channel. */
ZK_API int zk_tdc_get_corrections2(int handle, int* count, int* values);
/* count must equal the channel count (else -40).  channel_masks holds one
 * channel-mask byte per GPX chip, lowest byte first; 0 leaves the masks
 * unchanged. */
ZK_API int zk_tdc_set_corrections2(int handle, unsigned count, const int* values, uint64_t channel_masks);
ZK_API int zk_tdc_set_common_shift2(int handle, int shift);
/* -69 unless the device runs with an external GPX start. */
ZK_API int zk_tdc_set_modulo2(int handle, unsigned modulo);
ZK_API int zk_tdc_get_modulo2(int handle, unsigned* modulo);
/* FLIM scanner: p1 and p4 go to the start generator, weight is used
 * unsigned, table is NULL or the client's line-correction table of doubles
 * (pixels_per_line values, twice that for a both-way scan).  flags (ex form
 * only): bit 0 both-way scan, bit 1 XY swap.  Makes the device a FLIM
 * device; -80 or -81 on failure. */
ZK_API int zk_tdc_set_flim_scanner2(int handle, uint16_t p1, uint16_t pixels_per_line, uint16_t line_count,
                                    int p4, int weight, void* table);
ZK_API int zk_tdc_set_flim_scanner2ex(int handle, uint16_t p1, uint16_t pixels_per_line, uint16_t line_count,
                                      int p4, int weight, void* table, int flags);
ZK_API int zk_flim_get_counters(int handle, zk_flim_counters_t* counters);
ZK_API int zk_tdc_zero_master_reset_counter(int handle);
/* Simulated start generator; -61 when the device refuses the values. */
ZK_API int zk_tdc_set_start_sim_params(int handle, unsigned count, unsigned period, unsigned delay,
                                       int train_count, int train_period, int mask);
ZK_API int zk_tdc_get_start_sim_params(int handle, int* count, int* period, int* delay, int* train_count,
                                       int* train_period, int* mask);
/* Binning factors, each a power of two (-41 otherwise). */
ZK_API int zk_dld_set_hardware_binning(int handle, const zk3du_t* binning);

/* --- I2C bus of the device (TWI) -------------------------------------------
 * 0 on success, -70 without an I2C module (also after a lost connection),
 * -71 bus failure, -72 no acknowledge.  A non-zero flags value ends the
 * transfer with a stop condition. */
ZK_API int zk_twi_write2(int handle, uint8_t address, const void* buf, size_t length, int flags);
ZK_API int zk_twi_write(uint8_t address, const void* buf, int length, int flags);
ZK_API int zk_twi_read2(int handle, uint8_t address, void* buf, size_t length, int flags);
ZK_API int zk_twi_read(uint8_t address, void* buf, int length, int flags);
/* Digital potentiometer: -73 for an unknown index, -74 when not set. */
ZK_API int zk_twi_set_epot2(int handle, unsigned index, unsigned number, uint8_t value);
ZK_API int zk_twi_set_epot(unsigned index, unsigned number, uint8_t value);

/* --- Pipes -----------------------------------------------------------------
 * zk_pipe_open2: only while no measurement runs (-11 otherwise); params per
 * ZK_PIPE_* type; returns the pipe id, or -9000 (unknown type), -7 (bad
 * depth or record), -41 (binning), -4.
 * zk_pipe_read2: waits up to timeout_ms (0xFFFFFFFF = no limit) for the
 * next finished buffer; returns the number of buffers still queued (0 or
 * more) and stores the buffer, which stays valid until the next read of the
 * same pipe; -17 on time-out, -10 when the pipe is closed or unknown, -90
 * after a lost connection, -9000 for the callback pipes.
 * zk_pipe_close2: 0 also for an unknown id; a waiting reader returns -10. */
ZK_API int zk_pipe_open2(int handle, int pipe_type, void* params);
ZK_API int zk_pipe_close2(int handle, int pipe_id);
ZK_API int zk_pipe_read2(int handle, int pipe_id, void** buffer, unsigned timeout_ms);

/* Raw event pipe: the event words of the output format and the ZK_MARKER_*
 * words in a byte ring of at least size bytes.  open: 0, or -16 when one is
 * open; either callback record may be NULL.  close: 0, or -10 when none is
 * open.  read: bytes read, -17 on time-out, -10 when none is open, -90. */
ZK_API int zk_tdc_pipe_open2(int handle, size_t size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                             const zk_tdc_pipe_overflow_cb_t* overflow);
ZK_API int zk_tdc_pipe_close2(int handle);
ZK_API int zk_tdc_pipe_read2(int handle, void* buf, size_t size, unsigned timeout_ms);
ZK_API int zk_tdc_open_pipe(int size);
ZK_API int zk_tdc_close_pipe(void);

/* --- Camera ------------------------------------------------------------------
 * Without a camera sensor these return -9001 (except the properties query).
 * Regions use inclusive maxima; a region the sensor refuses (a maximum below
 * its minimum, a negative bound) gives -45. */
ZK_API int zk_tdc_cam_set_roi(int handle, unsigned x_min, unsigned x_max, unsigned y_min, unsigned y_max);
/* -51 when a pointer is NULL. */
ZK_API int zk_tdc_cam_get_roi(int handle, int* x_min, int* x_max, int* y_min, int* y_max);
ZK_API int zk_tdc_cam_get_supported_features(int handle, int* features);
/* Exposure in microseconds and frames per measurement; 0 counts as 1. */
ZK_API int zk_tdc_cam_set_exposure(int handle, unsigned exposure_us, unsigned frames);
ZK_API int zk_tdc_cam_get_maxsize(int handle, int* width, int* height);
/* Two temperatures of the camera head in degrees Celsius. */
ZK_API int zk_tdc_cam_get_temperatures(int handle, double* first, double* second);
/* speed 0 to 255. */
ZK_API int zk_tdc_cam_set_fanspeed(int handle, int speed);
/* type ZK_CAM_PROPERTIES_*; other types give -9000. */
ZK_API int zk_tdc_cam_get_properties(int handle, int type, void* out);
ZK_API int zk_tdc_cam_set_parameter(int handle, const char* name, const char* value);
/* buf NULL: *length = text length + 1.  Otherwise *length is the capacity
 * of buf: the text and its NUL are copied when they fit, else nothing is
 * copied, *length = text length + 1 and the result is -8.  -51 for an
 * unknown name or a NULL length. */
ZK_API int zk_tdc_cam_get_parameter(int handle, const char* name, char* buf, size_t* length);
/* -7 when analog gain, digital gain, black offset or black calibration
 * offset is out of the sensor's range (nothing applied then). */
ZK_API int zk_tdc_set_cmos_and_smoothers_params(int handle, const zk_CmosSmootherParameters* params);
ZK_API int zk_tdc_get_cmos_and_smoothers_params(int handle, zk_CmosSmootherParameters* params);
/* -7 for an unbinning (upscaling factor) below 1 (nothing applied then). */
ZK_API int zk_tdc_set_blob_parameters(int handle, const zk_BlobParameters* params);
ZK_API int zk_tdc_get_blob_parameters(int handle, zk_BlobParameters* params);
/* Loads the blob-position plug-in of that name. */
ZK_API int zk_tdc_set_blob(int handle, const char* name);
/* Name of the blob-position plug-in.  buf NULL: *out_len = length + 1.
 * Otherwise copies at most buf_len - 1 characters, NUL-terminates them and
 * stores the count copied (length + 1 when the whole name fitted). */
ZK_API int zk_tdc_get_blob(int handle, char* buf, size_t buf_len, size_t* out_len);

/* --- Older buffer and histogram interface (single device) ------------------- */

/* Library-owned event buffer of count words (or bytes for the _v form) that
 * the device fills during measurements; the address goes to *buffer.
 * -50 when the format's word width is not 8, 16, 32 or 64, -8 when too
 * small, -4 when memory is exhausted. */
ZK_API int zk_tdc_alloc_buffer(int count, void** buffer);
ZK_API int zk_tdc_alloc_buffer_v(int bytes, void** buffer);
ZK_API int zk_tdc_dealloc_buffer(void);
/* Reads one word of the raw event pipe into buffer (the _b form waits without
 * limit): the bytes still buffered, -1 when nothing came, -2 once closed,
 * -10 without a raw event pipe. */
ZK_API int zk_tdc_get_next_data(void* buffer);
ZK_API int zk_tdc_get_next_data_b(void* buffer);
/* Words in the event buffer since the measurement began (a 32-bit int is
 * written); -10 without a buffer, -9000 on devices opened by the newer inits. */
ZK_API int zk_tdc_get_events_count2(int handle, void* count);
ZK_API int zk_tdc_get_events_count(void* count);
ZK_API int zk_tdc_get_statistics2(int handle, statistics_t* statistics);
ZK_API int zk_tdc_get_statistics(statistics_t* statistics);
/* Histogram pipe of the older interface (zk_tdc_open_histo_pipe_b is the
 * C++ form with a buffer provider, declared below): 0, -11 when one is
 * already open; read with zk_tdc_get_next_histo (timeout 0) or _b. */
ZK_API int zk_tdc_open_histo_pipe(uint64_t a, unsigned b, uint64_t c, unsigned d);
ZK_API int zk_tdc_close_histo_pipe(void);
ZK_API int zk_tdc_get_next_histo(void** buffer);
ZK_API int zk_tdc_get_next_histo_b(void** buffer, int timeout_ms);

/* --- Diagnostics, errors, version ----------------------------------------- */

/* Replaces the library-wide logger callback (NULL restores the default,
 * which prints "first: second" to standard error).  Returns 0.  The handle
 * of the 2 form is not looked up. */
ZK_API int zk_dbg_set_logger(const zk_logger* logger);
ZK_API int zk_dbg_set_logger2(int handle, const zk_logger* logger);
/* Not implemented: always -9000. */
ZK_API int zk_dbg_set_logger_filter(const char* filter);
ZK_API int zk_dbg_set_logger_filter2(int handle, const char* filter);
/* Copies the text of a code, with its NUL, into buf (ZK_ERR_MSG_MAX bytes
 * suffice); unknown codes give "Unknown error".  Needs no open device. */
ZK_API void zk_get_err_msg(int code, char* buf);
/* Writes major, minor and patch into version[0..2]. */
ZK_API void zk_tdc_config_get_library_version(int* version);
/* 1 when the word (word_bytes 4 or 8) is the marker named by index
 * (ZK_IS_EVENT_*), else 0. */
ZK_API int zk_tdc_is_event(int index, const void* word, int word_bytes);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
/* Histogram pipe of the older interface with a client buffer provider
 * (exported under its C++ name).  b is the number of bins, d the
 * accumulation, a is kept with the pipe; a c of 0 gives one histogram for
 * all channels, otherwise one per set bit of the channel mask c.  provider
 * (same contract as zk_allocator_cb) may be NULL for library buffers.
 * 0, -10 without a device, -11 when one is already open. */
ZK_API int zk_tdc_open_histo_pipe_b(uint64_t a, unsigned b, uint64_t c, unsigned d, void* priv,
                                    int (*provider)(void* priv, unsigned** buffer));
#endif

#endif /* ZKTDC1_H */
