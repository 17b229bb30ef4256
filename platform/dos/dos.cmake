# KADMO.EXE (the show) and KADMOPLY.EXE (`kadmo play`): the program's folders with the DOS platform, compiled by gcc for 16-bit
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

  # Compiled for speed on the 386: -O2, arguments in registers (-mregparm=3; the assembly
  # parts call only functions without arguments), no frame pointer. The flat accesses hand
  # the compiler their address as a memory operand, where no null-pointer reasoning may
  # touch it (linear address 0 is a valid place). Short of registers on the 386 (seven):
  # no sinking of computations into later blocks, so a value is used where it is made and
  # needs no register across the branches after it, and none of the expensive CSE and
  # GCSE passes, whose shared values stay live across long stretches and are spilled (the
  # Sound Blaster mixer's per-voice loop: 39 instructions a voice and byte with both, 37
  # without).
  set(KADMO_DOS_CXXFLAGS
    -m16 -march=i386 -mtune=i386 -O2 -mregparm=3 -fomit-frame-pointer -fno-delete-null-pointer-checks -fno-tree-sink -fno-expensive-optimizations
    -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -nostdlib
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
    # The objects of both executables: the program's folders, the platform, `play`'s start.
    foreach(source ${KADMO_PROGRAM_SOURCES} ${KADMO_DOS_PLATFORM_SOURCES}
                   ${CMAKE_SOURCE_DIR}/platform/dos/play/play_main.cpp)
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
    set(linker_script ${CMAKE_SOURCE_DIR}/platform/dos/small_model.ld)
    function(kadmo_dos_link exe elf objects)
      add_custom_command(OUTPUT ${dos_dir}/${exe} ${dos_dir}/${elf}.elf
        COMMAND ${KADMO_DOS_LD} -m elf_i386 -nostdlib --no-warn-rwx-segments --gc-sections -z noexecstack
                --orphan-handling=error -T ${linker_script} -Map=${dos_dir}/${elf}.map
                -o ${dos_dir}/${elf}.elf ${objects}
        COMMAND ${KADMO_DOS_OBJCOPY} -O binary ${dos_dir}/${elf}.elf ${dos_dir}/${exe}
        DEPENDS ${objects} ${linker_script}
        COMMENT "DOS: linking ${exe}" VERBATIM)
    endfunction()
    # KADMO.EXE: the show's host (host/) on the player. KADMOPLY.EXE: `kadmo play`'s
    # (playhost/), with its own start (platform/dos/play/).
    set(show_objects ${dos_objects})
    list(FILTER show_objects EXCLUDE REGEX "/obj/(playhost|platform/dos/play)/")
    set(play_objects ${dos_objects})
    list(FILTER play_objects EXCLUDE REGEX "/obj/(host/|platform/dos/show_main)")
    kadmo_dos_link(KADMO.EXE kadmo_dos "${show_objects}")
    kadmo_dos_link(KADMOPLY.EXE kadmo_dos_play "${play_objects}")
    set(KADMO_DOS_EXE ${dos_dir}/KADMO.EXE)
    set(KADMO_DOS_PLAY_EXE ${dos_dir}/KADMOPLY.EXE)
    # A DOSBox configuration of kadmo's PC beside them, for running them by hand.
    set(KADMO_DOSBOX_CONF ${dos_dir}/kadmo-dosbox.conf)
    configure_file(${CMAKE_SOURCE_DIR}/platform/dos/kadmo-dosbox.conf ${KADMO_DOSBOX_CONF} COPYONLY)
    add_custom_target(kadmo_dos ALL DEPENDS ${KADMO_DOS_EXE} ${KADMO_DOS_PLAY_EXE})
  endif()
endif()
# For scripts/dos-build.sh.
set(KADMO_DOS_BUILT ${KADMO_DOS_BUILT} CACHE INTERNAL "Whether kadmo_dos is built")
