# Fixture blobs compiled into the resource test the way the product's resource table
# is built. The last two rows share a name: the later one wins.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_embed_resources(test_stream TABLE streamTestResources ENTRIES
  "fixtures/hello.txt" ${fx}/hello.txt
  "../../../Gfx/Imagesets/fixture.is" ${fx}/imageset.is
  "AppDataLocal_fixture-settings" ${fx}/settings.adat
  "twice" ${fx}/hello.txt
  "twice" ${fx}/settings.adat)
