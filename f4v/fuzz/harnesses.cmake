# The libFuzzer harnesses of the fuzz build (-DMEETRIX_FUZZ=ON with clang).
# They link the flat interface statically, all of it in one copy.
set(F4V_API_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/api)
add_library(f4v_fuzz_f4f_api STATIC ${F4V_API_DIR}/f4f_api.cpp ${F4V_API_DIR}/f4f_writer_api.cpp)
# The fragment and servicer libraries call the writer, reader and box model,
# so those come after them.
target_link_libraries(f4v_fuzz_f4f_api PUBLIC orvx_f4v_f4f orvx_f4v_servicer f4v_write_testlib)

foreach(harness f4v_read_fuzz f4f_servicer_fuzz)
  meetrix_fuzz_harness(${harness} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${harness}.cpp
                       LIBS f4v_fuzz_f4f_api)
endforeach()
# The tools' libraries call the flat interface, so it comes after them.
meetrix_fuzz_harness(f4v_remux_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/f4v_remux_fuzz.cpp
                     LIBS f4fremux_core f4vremux_core f4v_fuzz_f4f_api)
# The class-based build Tavrel links, over the same reader and box model.
meetrix_fuzz_harness(f4v_second_read_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/f4v_second_read_fuzz.cpp
                     LIBS orvx_f4v_second)
