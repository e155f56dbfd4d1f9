# Sources of the box model, shared with the stand-alone fuzzing build.
file(GLOB ORVX_F4V_BOX_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/src/core/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/src/stream/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/src/boxes/*.cpp)
