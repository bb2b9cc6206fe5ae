/* A small x64 Windows program that only carries resources: the signed test fixtures are built
   from it with different version resources, contracts and signatures. */
int main(void) {
    return 0;
}
