# KADMO.EXE: the program's folders with the DOS platform, compiled by gcc for 16-bit
# real mode (-m16, i386 instructions only, no floating point, no library) and linked as
# a small-model MZ executable by platform/dos/small_model.ld. Built when the compiler
# can do it (g++ with the 32-bit multilib headers) and binutils are there.
option(KADMO_DOS "Build KADMO.EXE, the DOS executable, when the toolchain is there" ON)

set(KADMO_DOS_BUILT FALSE)
if(KADMO_DOS)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(KADMO_DOS_CXX ${CMAKE_CXX_COMPILER})
  else()
    find_program(KADMO_DOS_CXX NAMES g++)
  endif()
  find_program(KADMO_DOS_LD NAMES ld.bfd ld)
  find_program(KADMO_DOS_OBJCOPY NAMES objcopy)

  set(KADMO_DOS_CXXFLAGS
    -m16 -march=i386 -mtune=i386 -Os -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -nostdlib
    -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    -fno-use-cxa-atexit -mgeneral-regs-only -ffunction-sections -fdata-sections -Wall -Wextra)
  if(KADMO_WERROR)
    list(APPEND KADMO_DOS_CXXFLAGS -Werror)
  endif()

  set(KADMO_DOS_USABLE FALSE)
  if(KADMO_DOS_CXX AND KADMO_DOS_LD AND KADMO_DOS_OBJCOPY)
    set(probe_dir ${CMAKE_BINARY_DIR}/dos/probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp "#include <cstdint>\nstd::uint32_t probe(std::uint32_t a) { return a + 1; }\n")
    execute_process(
      COMMAND ${KADMO_DOS_CXX} ${KADMO_DOS_CXXFLAGS} -c ${probe_dir}/probe.cpp -o ${probe_dir}/probe.o
      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(KADMO_DOS_USABLE TRUE)
    endif()
  endif()

  if(NOT KADMO_DOS_USABLE)
    message(STATUS "KADMO.EXE is not built: needs g++ with -m16 and the 32-bit headers (g++-multilib) and binutils")
  else()
    message(STATUS "KADMO.EXE is built (kadmo_dos) with ${KADMO_DOS_CXX}")
    set(KADMO_DOS_BUILT TRUE)
    file(GLOB KADMO_DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp)
    set(dos_dir ${CMAKE_BINARY_DIR}/dos)
    set(dos_objects)
    # The show's host (host/) on the player; `kadmo play`'s host stays on the virtual PC.
    set(dos_program_sources ${KADMO_PROGRAM_SOURCES})
    list(FILTER dos_program_sources EXCLUDE REGEX "/playhost/")
    foreach(source ${dos_program_sources} ${KADMO_DOS_PLATFORM_SOURCES})
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
      set(object ${dos_dir}/obj/${relative}.o)
      get_filename_component(object_dir ${object} DIRECTORY)
      add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
        COMMAND ${KADMO_DOS_CXX} ${KADMO_DOS_CXXFLAGS} -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/platform/dos
                -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source} DEPFILE ${object}.d
        COMMENT "DOS: compiling ${relative}" VERBATIM)
      list(APPEND dos_objects ${object})
    endforeach()
    set(KADMO_DOS_EXE ${dos_dir}/KADMO.EXE)
    set(linker_script ${CMAKE_SOURCE_DIR}/platform/dos/small_model.ld)
    add_custom_command(OUTPUT ${KADMO_DOS_EXE} ${dos_dir}/kadmo_dos.elf
      COMMAND ${KADMO_DOS_LD} -m elf_i386 -nostdlib --no-warn-rwx-segments --gc-sections -z noexecstack
              --orphan-handling=error -T ${linker_script} -Map=${dos_dir}/kadmo_dos.map
              -o ${dos_dir}/kadmo_dos.elf ${dos_objects}
      COMMAND ${KADMO_DOS_OBJCOPY} -O binary ${dos_dir}/kadmo_dos.elf ${KADMO_DOS_EXE}
      DEPENDS ${dos_objects} ${linker_script}
      COMMENT "DOS: linking KADMO.EXE" VERBATIM)
    add_custom_target(kadmo_dos ALL DEPENDS ${KADMO_DOS_EXE})
  endif()
endif()
# For scripts/dos-build.sh.
set(KADMO_DOS_BUILT ${KADMO_DOS_BUILT} CACHE INTERNAL "Whether kadmo_dos is built")
