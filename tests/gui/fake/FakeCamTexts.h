#pragma once
// Texts the fake library hands out through zk_tdc_cam_get_parameter and
// zk_tdc_get_blob in place of its own, with lengths and counts that may lie,
// as a faulty library might.

#include <cstddef>
#include <string>

namespace fake_tdc {

struct TextReply {
    std::string bytes;        // written to the caller's buffer as far as it holds them, nothing added
    std::size_t query_length; // told when the caller asks for the length (no buffer)
    std::size_t copy_count;   // told after a copy
};

// Every later call of `function` ("zk_tdc_cam_get_parameter" or
// "zk_tdc_get_blob") answers with this reply until reset.
void script_text(const std::string& function, TextReply reply);

// For the fake's exports: false when `function` has no scripted text;
// otherwise answers the call into buffer/capacity and *told.
bool scripted_text(const std::string& function, char* buffer, std::size_t capacity, std::size_t* told);
void forget_texts();

} // namespace fake_tdc
