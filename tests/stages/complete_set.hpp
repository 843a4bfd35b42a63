#pragma once

#include <string>

#include "stages/fake_system.hpp"
#include "stages/kept_sets/kept_set.hpp"

namespace quillbox::stages::testing {

// Where the sets of these tests are kept, and the name the fake's clock gives a new one.
inline const std::string kept_sets_root = "/kept";
inline const std::string complete_set_name = "NODE1-20261224-120000";

// A set as a run completes it before QuillBox starts: the upload's record, the board's
// DESC.SDI and the caller's DOOR.SYS.
inline KeptSet a_complete_set(FakeSystem& system) {
    system.add_directory(kept_sets_root);
    KeptSet set =
        KeptSet::make(system, kept_sets_root, UploadRecord{"C:\\FILES\\A.ZIP", "1", "taken"});
    set.store(KeptSet::desc_sdi, "The caller's words\r\n");
    set.store(KeptSet::door_sys, "DOOR\r\n");
    set.complete();
    return set;
}

}  // namespace quillbox::stages::testing
