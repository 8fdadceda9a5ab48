#!/usr/bin/env bash
# Makes the tree of links that the Windows walk test walks. Wine cannot make
# links itself, so they are made here, as the Unix symbolic links that Wine
# shows as reparse points.
# Each photo is a copy of PHOTO, which the tool can stamp.
# Usage: make_link_tree.sh DIR PHOTO   (DIR is made anew)
set -euo pipefail
dir=$1
photo=$2
rm -rf "$dir"
mkdir -p "$dir/root/a" "$dir/elsewhere/deep/album" "$dir/store"
cp "$photo" "$dir/root/'10-03-27 14.05.09 Beach.jpg"
cp "$photo" "$dir/root/a/'11-04-28 15.06.10.JPG"
cp "$photo" "$dir/elsewhere/deep/album/'12-05-29 16.07.11 x.jpg"
cp "$photo" "$dir/store/photo.jpg"
ln -s .. "$dir/root/a/up"
ln -s "$(cd "$dir" && pwd)/root" "$dir/root/a/root-again"
ln -s . "$dir/root/self"
ln -s ../elsewhere/deep/album "$dir/root/album"
ln -s nowhere "$dir/root/dangling"
ln -s ../store/photo.jpg "$dir/root/'13-01-01 00.00.00 linked photo.jpg"
# A directory reached twice, a photo that is a link to another one beside
# it, and a photo with a second hard link.
mkdir -p "$dir/twice/real"
cp "$photo" "$dir/twice/real/'10-03-27 14.05.09 Beach.jpg"
cp "$photo" "$dir/twice/real/'11-04-28 15.06.10.JPG"
ln -s "'10-03-27 14.05.09 Beach.jpg" "$dir/twice/real/'12-05-29 16.07.11 x.jpg"
cp "$photo" "$dir/twice/real/'13-06-30 17.08.12 y.jpg"
ln "$dir/twice/real/'13-06-30 17.08.12 y.jpg" "$dir/twice/real/second name.jpg"
ln -s real "$dir/twice/again"
# For the photos' private copies: a photo reached through a link, whose copy
# is made beside its target, and a link by the name of a copy's folder, to a
# folder that must be left as it is.
mkdir -p "$dir/copies/photos" "$dir/copies/store" "$dir/copies/elsewhere"
cp "$photo" "$dir/copies/store/photo.jpg"
ln -s ../store/photo.jpg "$dir/copies/photos/linked.jpg"
cp "$photo" "$dir/copies/elsewhere/kept.jpg"
ln -s ../elsewhere "$dir/copies/photos/.mirelta-0123456789abcdef"
