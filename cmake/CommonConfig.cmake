# Compile settings every target of the project shares.
add_library(zel_common INTERFACE)
target_compile_features(zel_common INTERFACE cxx_std_20)
target_compile_definitions(zel_common INTERFACE
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # -Wold-style-cast and -Wcast-qual: every cast says what it does, and none takes a const away.
    target_compile_options(zel_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                -Wcast-align -Woverloaded-virtual -Wformat=2
                                                -Wold-style-cast -Wcast-qual)
endif()

# The tested build keeps its asserts whatever the build type: Qt's Q_ASSERT is off under QT_NO_DEBUG
# and assert() under NDEBUG, and both come with the release build types.
option(ZEL_ASSERTS "Keep Q_ASSERT and assert() active in every build type" ON)
if(ZEL_ASSERTS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(zel_common INTERFACE -UNDEBUG -UQT_NO_DEBUG)
endif()

# CI builds with ZEL_WERROR=ON: a warning fails the build there.
option(ZEL_WERROR "Treat compiler warnings as errors" OFF)
if(ZEL_WERROR AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(zel_common INTERFACE -Werror)
endif()

# The sanitizer build (its own build folder): AddressSanitizer and UndefinedBehaviorSanitizer over every
# target, so a use after free or an undefined operation fails a test even when the timing is lucky.
# Set for the whole tree, not only zel_common, so every executable is linked with the runtimes.
option(ZEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(zel_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${zel_sanitize_flags})
    add_link_options(${zel_sanitize_flags})
endif()
