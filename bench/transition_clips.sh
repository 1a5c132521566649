# Sourced by the benchmarks that put a whole transition beside melt's luma
# transition. make_transition_clips TOOL writes, in the current directory,
# a.mp4 and b.mp4 (48 frames of 1920x1080 H.264 at 24 fps: moving pictures,
# so the decoder and the encoder have real work) and map.png, the map both
# sides wipe in the order of, drawn by TOOL (the morvenshutter binary).
make_transition_clips() {
  ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 48 \
    -c:v libx264 -pix_fmt yuv420p a.mp4
  ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=24 -vf hue=h=180,vflip -frames:v 48 \
    -c:v libx264 -pix_fmt yuv420p b.mp4
  "$1" map linear:angle=30 --size 1920x1080 --out map.png
}
