# Whole editing sessions and the terminal's raw input under libFuzzer, and the
# tool that writes their seed corpora.
add_executable(pilot_session_fuzz fuzz/pilot_session_fuzz.cpp)
target_link_options(pilot_session_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(pilot_session_fuzz PRIVATE libkestrel)
add_executable(terminal_input_fuzz fuzz/terminal_input_fuzz.cpp)
target_link_options(terminal_input_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(terminal_input_fuzz PRIVATE libkestrel pilot_builder)
add_executable(make_fuzz_corpus fuzz/make_fuzz_corpus.cpp)
target_link_libraries(make_fuzz_corpus PRIVATE pilot_builder)
