# The command-line programs in an image, for a cluster (deploy/kubernetes)
# or a one-off run:
#   podman build -t vellumizer:0.1.0 -f Containerfile .
#   podman run --rm -v "$PWD:/data" vellumizer:0.1.0 vellumizer-export /data/drawings -o /data/pdf
# (docker build works the same.) The build stage builds the way a developer
# does, with the project's own scripts; the runtime stage holds only the two
# command-line programs, their files and the Debian packages they load, and
# runs as a user without privileges.

FROM docker.io/library/debian:12 AS build
ENV DEBIAN_FRONTEND=noninteractive
WORKDIR /src
COPY . .
# A build folder or fetched source from the host would not match this system.
RUN rm -rf build .deps && ./scripts/setup.sh && ./scripts/build.sh
RUN DESTDIR=/stage cmake --install build --prefix /usr --strip \
 && ./scripts/container-runtime-packages.sh build > /stage/runtime-packages

FROM docker.io/library/debian:12-slim AS runtime
ENV DEBIAN_FRONTEND=noninteractive
COPY --from=build /stage/runtime-packages /tmp/runtime-packages
# tini: the first process, handing signals on to the command and reaping it.
RUN apt-get update -qq \
 && xargs -a /tmp/runtime-packages apt-get install -y -qq --no-install-recommends tini \
 && rm -rf /var/lib/apt/lists/* /tmp/runtime-packages
COPY --from=build /stage/usr/bin/vellumizer-export /stage/usr/bin/vellumizer-engine /usr/bin/
COPY --from=build /stage/usr/share/vellumizer /usr/share/vellumizer
COPY --from=build /stage/usr/share/man/man1/vellumizer-export.1.gz /stage/usr/share/man/man1/vellumizer-engine.1.gz /usr/share/man/man1/
COPY --from=build /stage/usr/share/doc/vellumizer /usr/share/doc/vellumizer
RUN useradd --uid 10001 --user-group --create-home --shell /usr/sbin/nologin vellumizer
USER 10001:10001
WORKDIR /home/vellumizer
# The image proves itself: the shipped samples render as this user.
RUN vellumizer-export --version && vellumizer-export -q /usr/share/vellumizer/Samples -o /tmp/smoke && rm -rf /tmp/smoke
ENTRYPOINT ["tini", "--"]
CMD ["vellumizer-export", "--help"]
