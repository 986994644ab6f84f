/* Compiled as C11: the public header must stand on its own in a C client,
 * and every record crossing the interface must be a complete type there. */
#include "zkTDC1.h"

#include <stddef.h>

/* One entry per record type so that a C compile sees each of them. */
extern const size_t zk_header_record_sizes[];
const size_t zk_header_record_sizes[] = {
    sizeof(zk3du_t),
    sizeof(zk_dld_hardware_size_t),
    sizeof(zk_dld_roi_t),
    sizeof(zk_tdc_format),
    sizeof(statistics_t),
    sizeof(zk_dld_event),
    sizeof(zk_tdc_event),
    sizeof(zk_dld_event_ext),
    sizeof(zk_flim_counters_t),
    sizeof(zk_dld_properties_t),
    sizeof(zk_event_record_sizes_t),
    sizeof(zk_auto_start_period_t),
    sizeof(zk_logger),
    sizeof(zk_tdc_pipe_fill_level_cb_t),
    sizeof(zk_tdc_pipe_overflow_cb_t),
    sizeof(zk_pipe_tdc_histo_params_t),
    sizeof(zk_pipe_dld_image_params_t),
    sizeof(zk_pipe_dld_image_xy_params_t),
    sizeof(zk_pipe_dld_image_xt_params_t),
    sizeof(zk_pipe_dld_image_yt_params_t),
    sizeof(zk_pipe_dld_image_3d_params_t),
    sizeof(zk_pipe_dld_sum_histo_params_t),
    sizeof(zk_pipe_image_source_t),
    sizeof(zk_pipe_dld_image_xy_ext_params_t),
    sizeof(zk_pipe_statistics_params_t),
    sizeof(zk_pipe_user_callbacks_params_t),
    sizeof(zk_buffered_data),
    sizeof(zk_pipe_buffered_data_callbacks_params_t),
    sizeof(zk_pipe_used_mem_callbacks_params_t),
    sizeof(zk_camera_frame_header_t),
    sizeof(zk_blob_block_header_t),
    sizeof(zk_blob_position_t),
    sizeof(zk_CmosSmootherParameters),
    sizeof(zk_BlobParameters),
    sizeof(zk_allocator_cb),
    sizeof(zk_complete_callback_t),
    sizeof(zk_logger_callback_t),
};

/* Property type 3 reports these three sizes; keep them in step. */
_Static_assert(sizeof(zk_dld_event) == 48 && sizeof(zk_tdc_event) == 40 && sizeof(zk_dld_event_ext) == 56,
               "event record sizes");
