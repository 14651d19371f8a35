# texts_gen runs during the build, so it is a program of the build machine. In a
# native build it is an ordinary target. In a cross build (CMAKE_CROSSCOMPILING, as
# with a toolchain file that names CMAKE_SYSTEM_NAME) it comes from a small project
# of its own (cmake/build-machine), configured and built with the build machine's
# compiler: $ZL_BUILD_CXX, or the one CMake finds there (CXX, c++).
# Sets ZL_TEXTS_GEN (the command) and ZL_TEXTS_GEN_DEPENDS (what a rule that runs
# it depends on).
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(texts_gen ${PROJECT_SOURCE_DIR}/common/texts_gen.cc)
  target_include_directories(texts_gen PRIVATE ${PROJECT_SOURCE_DIR}/common)
  set_target_properties(texts_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(ZL_TEXTS_GEN texts_gen)
  set(ZL_TEXTS_GEN_DEPENDS texts_gen)
  return()
endif()

include(ExternalProject)
set(ZL_BUILD_CXX "" CACHE STRING "The build machine's C++ compiler, for texts_gen in a cross build (default: CMake's choice there)")
set(zl_build_dir ${CMAKE_BINARY_DIR}/build-machine)
set(zl_build_args -DCMAKE_BUILD_TYPE=Release -DZL_COMMON_DIR=${PROJECT_SOURCE_DIR}/common
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${zl_build_dir}/bin)
if(ZL_BUILD_CXX)
  list(APPEND zl_build_args -DCMAKE_CXX_COMPILER=${ZL_BUILD_CXX})
endif()
set(ZL_TEXTS_GEN ${zl_build_dir}/bin/texts_gen)
ExternalProject_Add(build_machine_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/build-machine
  BINARY_DIR ${zl_build_dir}/work
  CMAKE_ARGS ${zl_build_args}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON  # its own build decides what is out of date
  BUILD_BYPRODUCTS ${ZL_TEXTS_GEN})
set(ZL_TEXTS_GEN_DEPENDS build_machine_tools ${ZL_TEXTS_GEN})
message(STATUS "Cross build: texts_gen is built for the build machine in ${zl_build_dir}")
