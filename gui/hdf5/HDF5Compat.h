#pragma once
// The program is written against HDF5's 1.12 interface. Where 1.10 (Debian
// 12 ships 1.10.8) names the same operation differently, the 1.12 name is
// mapped here onto the older call. H5DOappend exists in both.

#include <hdf5.h>

#if !H5_VERSION_GE(1, 12, 0)
// Link iteration: 1.12 added the "2" forms with object tokens in place of
// addresses; the fields the program reads (type, name) are the same.
typedef H5L_info_t H5L_info2_t;
typedef H5L_iterate_t H5L_iterate2_t;
inline herr_t H5Literate2(hid_t group, H5_index_t index, H5_iter_order_t order, hsize_t* idx, H5L_iterate2_t op,
                          void* op_data) {
    return H5Literate(group, index, order, idx, op, op_data);
}
// Object information: 1.12's H5Oget_info3 is 1.10's H5Oget_info2.
typedef H5O_info_t H5O_info2_t;
inline herr_t H5Oget_info3(hid_t object, H5O_info2_t* info, unsigned fields) {
    return H5Oget_info2(object, info, fields);
}
inline herr_t H5Oget_info_by_name3(hid_t location, const char* name, H5O_info2_t* info, unsigned fields, hid_t lapl) {
    return H5Oget_info_by_name2(location, name, info, fields, lapl);
}
#endif

// A member's place in the file, from its link: 1.12's object tokens are
// 1.10's addresses. Opening an object by its place reads no names.
#if H5_VERSION_GE(1, 12, 0)
inline H5O_token_t link_place(const H5L_info2_t& info) { return info.u.token; }
#else
typedef haddr_t H5O_token_t;
inline H5O_token_t link_place(const H5L_info2_t& info) { return info.u.address; }
inline hid_t H5Oopen_by_token(hid_t location, H5O_token_t token) { return H5Oopen_by_addr(location, token); }
inline herr_t H5Lget_info2(hid_t location, const char* name, H5L_info2_t* info, hid_t lapl) {
    return H5Lget_info(location, name, info, lapl);
}
inline herr_t H5Lget_info_by_idx2(hid_t location, const char* group, H5_index_t index, H5_iter_order_t order,
                                  hsize_t n, H5L_info2_t* info, hid_t lapl) {
    return H5Lget_info_by_idx(location, group, index, order, n, info, lapl);
}
#endif
