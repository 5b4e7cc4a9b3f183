# Debian's packages; scripts/install-deps.sh installs them.
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs videoio calib3d dnn)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem system thread date_time)
find_package(fmt REQUIRED)
# Debian 12's CMake 3.25 marks CUDA::nvToolsExt deprecated without checking that the target exists, and
# CUDA 13 ships no nvToolsExt, so the stock FindCUDAToolkit stops configuring. The project never uses
# nvToolsExt: an empty stand-in target lets the module's deprecation step pass.
if(NOT TARGET CUDA::nvToolsExt)
  add_library(CUDA::nvToolsExt INTERFACE IMPORTED)
endif()
find_package(CUDAToolkit REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
find_package(benchmark QUIET)

set(ZORVAN_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's python3, which sees python3-onnx")
