# libcrypto: the cipher and digest of the stored proxy passwords.
find_package(OpenSSL REQUIRED)
target_link_libraries(${tgt} PUBLIC OpenSSL::Crypto)
# OpenSSL's libcrypto for the encrypted data files and signed containers,
# libpng for the PNG pictures.
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(${tgt} PUBLIC OpenSSL::Crypto PNG::PNG)
# The language texts are built into the program: every
# lang/quarvix_common_<language>.txt becomes a byte array of a generated
# source, remade whenever a text changes.
file(GLOB qv_language_texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/services/lang/quarvix_common_*.txt)
list(SORT qv_language_texts)
list(JOIN qv_language_texts "|" qv_language_text_list)
# The pictures of images/ go into the same table as resources of type PNG.
file(GLOB qv_builtin_images CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/services/images/*.png)
list(SORT qv_builtin_images)
list(JOIN qv_builtin_images "|" qv_builtin_image_list)
set(qv_language_source ${CMAKE_BINARY_DIR}/generated/app/services/BuiltInLanguageTexts.cpp)
add_custom_command(OUTPUT ${qv_language_source}
  COMMAND ${CMAKE_COMMAND} -DOUT=${qv_language_source} -DTYPE=TXT "-DFILES=${qv_language_text_list}"
          -DTYPE2=PNG "-DFILES2=${qv_builtin_image_list}"
          -P ${CMAKE_SOURCE_DIR}/app/services/lang/EmbedTexts.cmake
  DEPENDS ${qv_language_texts} ${qv_builtin_images} ${CMAKE_SOURCE_DIR}/app/services/lang/EmbedTexts.cmake
  COMMENT "Embedding the language texts" VERBATIM)
target_sources(${tgt} PRIVATE ${qv_language_source})
# The widget tests of the in-place editors press keys with the widget set's
# test library.
qv_link_qttest(test_app_services_qt)
