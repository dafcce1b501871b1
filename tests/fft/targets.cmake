# The convolver's tests link the audio library, and count the program's own heap
# allocations through wrapped malloc-family symbols.
if(TARGET test_fft_convolver)
  target_link_libraries(test_fft_convolver PRIVATE bvk_audio)
  target_link_options(test_fft_convolver PRIVATE
    -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc
    -Wl,--wrap=posix_memalign -Wl,--wrap=aligned_alloc -Wl,--wrap=free)
endif()
