// `curl -o` for the win64 side of bench/movie_download_bench.sh: one GET written to a file
// through libcurl's easy interface, as the curl tool does, timed by libcurl's own total
// (transfer start to the last byte written). Prints the milliseconds.
//   curl_fetch URL FILE
#include <curl/curl.h>

#include <cstdio>

namespace {

size_t Write(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: curl_fetch URL FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file || curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return 1;
    CURL* easy = curl_easy_init();
    double seconds = 0;
    bool ok = easy && curl_easy_setopt(easy, CURLOPT_URL, argv[1]) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Write) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEDATA, file) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
              curl_easy_perform(easy) == CURLE_OK &&
              curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME, &seconds) == CURLE_OK;
    curl_easy_cleanup(easy);
    curl_global_cleanup();
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        return 1;
    std::printf("%.1f\n", seconds * 1000);
    return 0;
}
