# Extra inputs of the parameter tests: the fixture description with converters and
# parameter definitions, compiled and embedded the way the product's descriptions are.
tarno_compile_description(descParams SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Params.xml
                          OUTPUT descriptions/Params.xml)
tarno_embed_resources(test_param TABLE paramTestResources ENTRIES "Params.xml" ${descParams})

# Preset data compiled by the bank tool, embedded the way the product's factory bank
# and lists are; the compiled files themselves for reading from a file.
set(bankFx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_bank(bankFactory SOURCE ${bankFx}/Bank.txt OUTPUT banks/Bank.cbf KIND bank)
tarno_compile_bank(bankModes SOURCE ${bankFx}/ModeList.txt OUTPUT banks/ModeList.alst KIND list)
tarno_compile_bank(bankDefault SOURCE ${bankFx}/DefaultPreset.txt OUTPUT banks/DefaultPreset.cpf KIND preset)
tarno_embed_resources(test_param TABLE presetTestResources ENTRIES
  "FactoryROM.cbf" ${bankFactory}
  "AppDataLocal_fixture-modes" ${bankModes}
  "DefaultPreset.cpf" ${bankDefault})
target_compile_definitions(test_param PRIVATE TARNO_BANK_DIR="${CMAKE_CURRENT_BINARY_DIR}/banks")

# The bank tool: compile, print back, compile again to the same bytes; refusals.
add_test(NAME BankTool.RoundTrip
  COMMAND ${CMAKE_COMMAND} -DBANKC=$<TARGET_FILE:tarno-bankc>
          "-DSRCS=${bankFx}/Bank.txt|${bankFx}/ModeList.txt|${bankFx}/DefaultPreset.txt"
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/bank-roundtrip
          -P ${CMAKE_SOURCE_DIR}/tools/bank/roundtrip.cmake)
set_tests_properties(BankTool.RoundTrip PROPERTIES LABELS param)

# The run-time parameter tests: the fixture "Runtime.xml" with definitions and the
# instance template; the tests that prove the audio thread's work takes no system
# heap use the allocation counter.
tarno_compile_description(descRuntime SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Runtime.xml
                          OUTPUT descriptions/Runtime.xml)
tarno_embed_resources(test_param TABLE paramRuntimeResources ENTRIES "Runtime.xml" ${descRuntime})
target_link_libraries(test_param PRIVATE tarno_test_alloc)

# The registry, preset-operation and undo tests: the fixture "Registry.xml" with the
# instance template "reg-plugin", its factory bank and the mode list the settings store
# hands out as the compiled-in default of "fixture-modes".
tarno_compile_description(descRegistry SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Registry.xml
                          OUTPUT descriptions/Registry.xml)
tarno_compile_bank(bankRegistry SOURCE ${bankFx}/RegistryBank.txt OUTPUT banks/RegistryROM.cbf KIND bank)
tarno_embed_resources(test_param TABLE paramRegistryResources ENTRIES
  "Registry.xml" ${descRegistry}
  "RegistryROM.cbf" ${bankRegistry}
  "AppDataLocal_fixture-modes" ${bankModes})
