# The libFuzzer harnesses of the fuzz build (-DMEETRIX_FUZZ=ON with clang).
# They link the flat interface statically, all of it in one copy.
foreach(harness f4v_read_fuzz f4f_servicer_fuzz)
  meetrix_fuzz_harness(${harness} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${harness}.cpp
                       LIBS orvx_f4v_flat)
endforeach()
# The box model alone: every box of arbitrary bytes parsed and described.
meetrix_fuzz_harness(f4v_parse_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/f4v_parse_fuzz.cpp
                     LIBS orvx_f4v_internal)
# The tools' libraries call the flat interface, so it comes after them.
meetrix_fuzz_harness(f4v_remux_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/f4v_remux_fuzz.cpp
                     LIBS f4fremux_core f4vremux_core orvx_f4v_flat)
# The class-based build Tavrel links, over the same reader and box model.
meetrix_fuzz_harness(f4v_second_read_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/f4v_second_read_fuzz.cpp
                     LIBS orvx_f4v_second)
