// Differentiable-binarisation post-processing over OpenCV's contour functions.
#include "platform/textlines/DetectionBoxes.h"

#include "platform/textlines/RowOverlapJoin.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace norvale {

namespace {

// The mean probability inside a contour (its filled polygon), read within the contour's bounds.
float meanInside(const cv::Mat& probability, const std::vector<cv::Point>& contour) {
    cv::Rect bounds = cv::boundingRect(contour) & cv::Rect(0, 0, probability.cols, probability.rows);
    if (bounds.empty())
        return 0;
    cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8U);
    std::vector<cv::Point> shifted;
    shifted.reserve(contour.size());
    for (const cv::Point& p : contour)
        shifted.emplace_back(p.x - bounds.x, p.y - bounds.y);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{shifted}, cv::Scalar(1));
    return static_cast<float>(cv::mean(probability(bounds), mask)[0]);
}

// The four corners of a rotated rectangle as top-left, top-right, bottom-right, bottom-left: the two
// leftmost points ordered by y give the left side, the other two the right side.
std::array<cv::Point2f, 4> orderedCorners(const cv::RotatedRect& rect) {
    std::array<cv::Point2f, 4> p;
    rect.points(p.data());
    std::sort(p.begin(), p.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    cv::Point2f topLeft = p[0].y <= p[1].y ? p[0] : p[1];
    cv::Point2f bottomLeft = p[0].y <= p[1].y ? p[1] : p[0];
    cv::Point2f topRight = p[2].y <= p[3].y ? p[2] : p[3];
    cv::Point2f bottomRight = p[2].y <= p[3].y ? p[3] : p[2];
    return {topLeft, topRight, bottomRight, bottomLeft};
}

// Two parts of one line, `first` starting further left: the map breaks a line at a faint stretch
// (small grey text), and each part grows back over the break.
DetectedTextLine joinedLine(const DetectedTextLine& first, const DetectedTextLine& other) {
    const DetectedTextLine& last = other.box.maxX() >= first.box.maxX() ? other : first;
    DetectedTextLine line = first;
    line.box = first.box.united(other.box);
    line.topRight = last.topRight;
    line.bottomRight = last.bottomRight;
    line.score = std::max(first.score, other.score);
    return line;
}

} // namespace

std::vector<DetectedTextLine> linesFromProbabilityMap(const ProbabilityMap& map, int imageWidth, int imageHeight,
                                                      const DetectionThresholds& thresholds) {
    std::vector<DetectedTextLine> lines;
    if (map.width <= 0 || map.height <= 0 || imageWidth <= 0 || imageHeight <= 0 ||
        map.values.size() < static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height))
        return lines;
    // OpenCV reads the values in place; nothing writes to them.
    const cv::Mat probability(map.height, map.width, CV_32F, const_cast<float*>(map.values.data()));
    cv::Mat kernels = probability > thresholds.pixel;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(kernels, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    const double scaleX = static_cast<double>(imageWidth) / map.width;
    const double scaleY = static_cast<double>(imageHeight) / map.height;
    for (const std::vector<cv::Point>& contour : contours) {
        if (contour.size() < 4)
            continue;
        cv::RotatedRect kernel = cv::minAreaRect(contour);
        const double side = std::min(kernel.size.width, kernel.size.height);
        if (side < thresholds.thinnestSide)
            continue;
        float score = meanInside(probability, contour);
        if (score < thresholds.line)
            continue;
        if (side < thresholds.minimumSide) {
            const cv::Rect bounds = cv::boundingRect(contour);
            if (score < thresholds.thinLine || bounds.width < 2 * bounds.height)
                continue;
        }
        // Unclip: the detector learned kernels shrunk by this offset from the real text.
        double perimeter = 2.0 * (kernel.size.width + kernel.size.height);
        double offset = kernel.size.area() * thresholds.unclip / perimeter;
        cv::RotatedRect grown(kernel.center,
                              cv::Size2f(kernel.size.width + static_cast<float>(2 * offset),
                                         kernel.size.height + static_cast<float>(2 * offset)),
                              kernel.angle);
        std::array<cv::Point2f, 4> corners = orderedCorners(grown);
        DetectedTextLine line;
        Point* targets[4] = {&line.topLeft, &line.topRight, &line.bottomRight, &line.bottomLeft};
        double left = imageWidth, top = imageHeight, right = 0, bottom = 0;
        for (int i = 0; i < 4; ++i) {
            double x = std::clamp(corners[static_cast<std::size_t>(i)].x * scaleX, 0.0, double(imageWidth));
            double y = std::clamp(corners[static_cast<std::size_t>(i)].y * scaleY, 0.0, double(imageHeight));
            *targets[i] = {x, y};
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (!(right - left >= 1) || !(bottom - top >= 1))
            continue;
        line.box = Rect{left, top, right - left, bottom - top}.integral();
        line.box = line.box.intersected({0, 0, double(imageWidth), double(imageHeight)});
        line.score = score;
        lines.push_back(line);
    }
    joinOverlappingLinesOfARow(lines, joinedLine);
    return lines;
}

} // namespace norvale
