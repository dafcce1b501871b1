# The convolver's tests link the audio library and the allocation counter of
# tests/support.
target_link_libraries(test_fft_convolver PRIVATE bvk_audio tarno_test_alloc)
