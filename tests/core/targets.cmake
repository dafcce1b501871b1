# Extra inputs of the core tests: fixture descriptions compiled with the description
# compiler and embedded the way the product's resources are.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_description(coreShared SOURCE ${fx}/SharedData.xml OUTPUT core-descriptions/SharedData.xml)
tarno_compile_description(coreRootFail SOURCE ${fx}/RootFail.xml OUTPUT core-descriptions/RootFail.xml)
# The application and set-up tests' table. The last two rows share a name: the later
# one wins.
tarno_embed_resources(test_core TABLE coreTestResources ENTRIES
  "SharedData.xml" ${coreShared}
  "RootFail.xml" ${coreRootFail}
  "note" ${fx}/note.txt
  "note" ${fx}/note2.txt)

tarno_compile_description(coreSharedAttr SOURCE ${fx}/SharedAttr.xml OUTPUT core-descriptions/SharedAttr.xml)
tarno_embed_resources(test_core TABLE sharedAttrTestResources ENTRIES
  "SharedAttr.xml" ${coreSharedAttr})


# The pooled allocator's spares are checked with the allocation counter.
target_link_libraries(test_core PRIVATE tarno_test_alloc)

# A test program started with SIGCHLD ignored (as a launcher may leave it) still gets the
# status of each process it starts: tests that run the program again and wait for it.
add_test(NAME TestMain.ChildrenAreWaitedForWhenStartedWithSigchldIgnored
  COMMAND env --ignore-signal=CHLD $<TARGET_FILE:test_core>
          --gtest_filter=Settings.ItemsAreReadBackByANewProcess:ProfilerListTest.LockHeldByAnotherProcess)
set_tests_properties(TestMain.ChildrenAreWaitedForWhenStartedWithSigchldIgnored PROPERTIES LABELS core)
